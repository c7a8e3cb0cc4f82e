// Every folder includes only what its row below allows it (transitively): no Qt below app/ and
// ui/, app/ uses ui/ and never the reverse, reports/text/ stands below the model, and skarn and
// fmsim stand alone (themselves and the system). A folder that does not exist yet is skipped; its
// row is ready for it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Folders of ours and outside libraries, each with what it may use directly.
const std::map<std::string, std::vector<std::string>> mayUse = {
    {"platform", {}},
    {"common", {"platform"}},
    {"config", {"common"}},
    {"ekasa", {"common", "config", "pugixml", "OpenSSL"}},
    {"model/be", {"common"}},
    {"intake", {"ekasa", "model/be", "libcurl"}},
    {"skarn", {}},
    {"adapter", {"common", "config", "ekasa", "skarn"}},
    {"db", {"common", "SQLite"}},
    {"reports/text", {"platform", "common", "config", "ekasa", "model/be", "intake", "skarn", "adapter", "db"}},
    {"model", {"platform", "common", "config", "ekasa", "model/be", "intake", "skarn", "adapter", "db", "reports",
               "reports/text"}},
    {"reports", {"model"}},
    {"app", {"Qt", "platform", "common", "config", "ekasa", "model/be", "intake", "skarn", "adapter", "db", "model",
             "reports", "ui"}},
    {"ui", {"Qt", "model"}},
    {"tools/fmsim", {}},
    {"pugixml", {}},
    {"OpenSSL", {}},
    {"libcurl", {}},
    {"SQLite", {}},
    {"Qt", {}},
};

// The outside library an angle-bracket include belongs to; empty for the system and std.
std::string libraryOf(const std::string& header) {
    static const std::vector<std::pair<std::regex, std::string>> libraries = {
        {std::regex(R"(^Q[A-Za-z]*(/.*)?$|^Qt[A-Za-z]*/)"), "Qt"},
        {std::regex(R"(^openssl/)"), "OpenSSL"},
        {std::regex(R"(^curl/)"), "libcurl"},
        {std::regex(R"(^sqlite3\.h$)"), "SQLite"},
        {std::regex(R"(^pugi)"), "pugixml"},
    };
    for (const auto& [pattern, library] : libraries)
        if (std::regex_search(header, pattern))
            return library;
    return {};
}

// The folder of ours a path (relative to the source root) lies in: the longest row that prefixes it.
std::string folderOf(const std::string& path) {
    std::string best;
    for (const auto& [folder, uses] : mayUse)
        if (path.compare(0, folder.size() + 1, folder + "/") == 0 && folder.size() > best.size())
            best = folder;
    return best;
}

std::set<std::string> allowedFrom(const std::string& folder) {
    std::set<std::string> allowed{folder};
    std::vector<std::string> open{folder};
    while (!open.empty()) {
        const std::string next = open.back();
        open.pop_back();
        for (const std::string& used : mayUse.at(next))
            if (allowed.insert(used).second)
                open.push_back(used);
    }
    return allowed;
}

struct Include {
    std::string file;
    int line;
    std::string target;  // folder or library
    std::string text;
};

// The includes of files of ours below `root` that reach something of ours or an outside library.
std::vector<Include> includesOf(const fs::path& root, const std::string& file) {
    static const std::regex directive(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::vector<Include> found;
    std::ifstream in(root / file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::smatch match;
        if (!std::regex_search(line, match, directive))
            continue;
        const std::string header = match[2];
        std::string target = match[1] == "<" ? libraryOf(header) : folderOf(header);
        if (!target.empty())
            found.push_back({file, number, target, line});
    }
    return found;
}

TEST(IncludeLayers, everyFolderIncludesOnlyWhatItMayUse) {
    const char* source = std::getenv("ZR_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "ZR_SOURCE_DIR names the source tree";
    const fs::path root(source);
    int folders = 0;
    int files = 0;
    for (const auto& [folder, uses] : mayUse) {
        if (!fs::is_directory(root / folder))
            continue;  // an outside library, or a folder still to come
        ++folders;
        const std::set<std::string> allowed = allowedFrom(folder);
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".h" && extension != ".hpp" && extension != ".cpp" &&
                                             extension != ".c" && extension != ".in"))
                continue;
            const std::string file = fs::relative(entry.path(), root).string();
            if (folderOf(file) != folder)
                continue;  // a nested folder with its own row (model/be in model)
            ++files;
            for (const Include& include : includesOf(root, file))
                EXPECT_TRUE(allowed.count(include.target))
                    << include.file << ":" << include.line << ": " << folder << " may not use " << include.target
                    << ": " << include.text;
        }
    }
    EXPECT_GT(folders, 0);
    EXPECT_GT(files, 0);
}

TEST(IncludeLayers, includesAreTakenToTheirFolderOrLibrary) {
    EXPECT_EQ(folderOf("model/be/FullInfo.h"), "model/be");
    EXPECT_EQ(folderOf("model/TolmarModel.h"), "model");
    EXPECT_EQ(folderOf("skarn/link/TcpLink.h"), "skarn");
    EXPECT_EQ(folderOf("tools/fmsim/Simulator.h"), "tools/fmsim");
    EXPECT_EQ(folderOf("Frame.h"), "");  // beside the including file
    EXPECT_EQ(folderOf("modelling/x.h"), "");
    EXPECT_EQ(libraryOf("QWidget"), "Qt");
    EXPECT_EQ(libraryOf("QtCore/QString"), "Qt");
    EXPECT_EQ(libraryOf("openssl/evp.h"), "OpenSSL");
    EXPECT_EQ(libraryOf("sqlite3.h"), "SQLite");
    EXPECT_EQ(libraryOf("pugixml.hpp"), "pugixml");
    EXPECT_EQ(libraryOf("curl/curl.h"), "libcurl");
    EXPECT_EQ(libraryOf("queue"), "");
    EXPECT_EQ(libraryOf("sys/socket.h"), "");
    EXPECT_EQ(allowedFrom("intake"),
              (std::set<std::string>{"intake", "ekasa", "model/be", "libcurl", "common", "config", "platform",
                                     "pugixml", "OpenSSL"}));
    EXPECT_EQ(allowedFrom("skarn"), (std::set<std::string>{"skarn"}));
    EXPECT_EQ(folderOf("reports/text/Json.h"), "reports/text");
    EXPECT_EQ(folderOf("ui/widgets/QtText.h"), "ui");
    EXPECT_TRUE(allowedFrom("app").count("ui"));
    EXPECT_FALSE(allowedFrom("ui").count("app"));
    EXPECT_TRUE(allowedFrom("ui").count("reports/text"));
    EXPECT_FALSE(allowedFrom("reports/text").count("model"));
    EXPECT_FALSE(allowedFrom("reports/text").count("reports"));
}

}  // namespace
