/*
 * Gives a test a private directory, with helpers that create, read and list entries by name
 * relative to it. The constructor makes the directory and the destructor deletes it, so paths from
 * `path()` and `file()` are of use only while the object lives.
 */
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

// A fresh folder under the system's temp folder, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zrtest-XXXXXX").string();
        // `mkdtemp` writes the chosen name over the X characters in place, so it needs the
        // writable buffer that is stored afterwards.
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        // A test may have taken away its own rights to the folder; without them its entries could
        // not be listed or removed. The error codes keep exceptions from leaving the destructor.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would delete the folder while the other object still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    std::string read(const std::string& name) const {
        // A missing file reads as an empty string; `exists()` tells the two apart.
        std::ifstream in(file(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(file(name)); }
    // Names of the entries, sorted.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        // The directory iterator promises no order, so sorting makes comparisons repeatable.
        std::sort(names.begin(), names.end());
        return names;
    }

    // A bound Unix socket: an entry that exists but that open() refuses, even to root.
    // Returns the descriptor (the caller closes it), -1 on failure.
    int makeSocket(const std::string& name) const {
        std::string path = file(name);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The path must leave one byte for the terminating zero, which the zeroed `addr` supplies.
        if (path.size() >= sizeof addr.sun_path)
            return -1;
        path.copy(addr.sun_path, path.size());
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        // `bind` creates the entry; closing the descriptor later does not remove it.
        if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(fd);
            fd = -1;
        }
        return fd;
    }

private:
    std::string path_;
};
