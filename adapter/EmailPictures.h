#pragma once
// The e-mail picture folder "EMAIL" beside the program, with its subfolders "ok" and "fail".

#include <string>

/// One picture of the folder; all texts empty when none was found.
struct EmailPicture {
    std::string path;
    /// The file name before its last '_' when that is one valid e-mail address, else empty.
    std::string recipient;
    std::string documentNumber;
};

/// The picture folder, made when missing; empty when it cannot be made.
std::string getEmailFolder();

/// True for one plain address: exactly one '@' with text on both sides, no blanks, control
/// characters, ',', ';', '<' or '>', at most 254 bytes.
bool isValidRecipient(const std::string& address);

/// The first picture (a name ending in "png") of the folder.
EmailPicture listEmailImages();

/// Move the picture into "ok" or "fail". A name taken there gets a number before ".png"; a failed
/// move is logged.
void moveEmailImageToOk(const EmailPicture& picture);
void moveEmailImageToFail(const EmailPicture& picture);
