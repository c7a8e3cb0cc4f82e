/*
 * Hands out the pictures waiting in the "EMAIL" folder one at a time and files them away
 * afterwards. listEmailImages returns the first one with the recipient read from its file name,
 * and one of the two move functions then renames it into a subfolder. The folder is the only
 * state, so a picture that is not moved stays there for the next listing. Listing and moving both
 * ask getEmailFolder anew, which makes the folder when needed.
 */
#include "adapter/EmailPictures.h"

#include <cerrno>
#include <vector>

#include "common/Log.h"
#include "common/Utilities.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/SystemError.h"

namespace {

constexpr int kMaxNameTries = 1000;

// The number goes before the ending, so the new name still ends in "png": with 2, "a.png" becomes
// "a-2.png" and "apng" becomes "a-2png".
std::string numberedName(const std::string& name, int number)
{
    const std::string suffix = name.size() >= 4 && name.compare(name.size() - 4, 4, ".png") == 0 ? ".png" : "png";
    const std::size_t stem = name.size() >= suffix.size() ? name.size() - suffix.size() : 0;
    return name.substr(0, stem) + "-" + std::to_string(number) + name.substr(stem);
}

void moveEmailImage(const EmailPicture& picture, const char* subfolder)
{
    // Without the picture folder there is no subfolder to make: "" + "/ok" would name one at the root.
    const std::string pictures = getEmailFolder();
    const platform::PathParts parts = platform::splitPath(picture.path);
    if (pictures.empty()) {
        if (!picture.path.empty())
            logLocator.get().log(-999, "Cannot move " + picture.path + ": no picture folder");
        return;
    }
    const std::string target = platform::joinPath(pictures, subfolder);
    // Made before the picture is looked at, so even an empty picture creates the subfolder.
    if (!platform::isDirectory(target))
        platform::makeDirectory(target);
    if (picture.path.empty() || parts.folder.empty())
        return;
    const std::string name = parts.fileName();
    int error = platform::renameNoReplace(picture.path, platform::joinPath(target, name));
    // Only a taken name is tried again, with the numbers 1 to 999; another error ends the loop at
    // once and is logged below.
    for (int number = 1; error == EEXIST && number < kMaxNameTries; ++number)
        error = platform::renameNoReplace(picture.path, platform::joinPath(target, numberedName(name, number)));
    if (error != 0)
        logLocator.get().log(-999, "Cannot move " + picture.path + " to " + target + ": " + platform::systemErrorText(error));
}

}  // namespace

std::string getEmailFolder()
{
    const std::string path = platform::joinPath(getAppFolder(), "EMAIL");
    if (platform::isDirectory(path))
        return path;
    return platform::makeDirectory(path) ? path : std::string();
}

bool isValidRecipient(const std::string& address)
{
    if (address.empty() || address.size() > 254)
        return false;
    const std::size_t at = address.find('@');
    if (at == std::string::npos || at == 0 || at + 1 == address.size() || address.find('@', at + 1) != std::string::npos)
        return false;
    for (char c : address) {
        // Bytes from 0x80 up pass. Where char is signed they would be negative without this cast
        // and be refused as blanks.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F || c == ',' || c == ';' || c == '<' || c == '>')
            return false;
    }
    return true;
}

EmailPicture listEmailImages()
{
    const std::string folder = getEmailFolder();
    EmailPicture picture;
    if (folder.empty())
        return picture;
    const std::vector<std::string> names = listFolderFiles(folder.c_str(), "png", "");
    for (const std::string& name : names) {
        if (!platform::fileExists(platform::joinPath(folder, name)))
            continue;
        const std::size_t underscore = name.rfind('_');
        const std::string candidate = underscore == std::string::npos ? name : name.substr(0, underscore);
        picture.path = platform::joinPath(folder, name);
        // A picture without a valid recipient is still returned, with its path, so it can be moved
        // out of the folder.
        picture.recipient = isValidRecipient(candidate) ? candidate : std::string();
        break;
    }
    return picture;
}

void moveEmailImageToOk(const EmailPicture& picture)
{
    moveEmailImage(picture, "ok");
}

void moveEmailImageToFail(const EmailPicture& picture)
{
    moveEmailImage(picture, "fail");
}
