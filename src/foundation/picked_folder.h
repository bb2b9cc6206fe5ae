#pragma once

#include <string>

#include "foundation/package_names.h"

namespace installer {

// The product's own folder name, appended to a picked folder that is not already one.

// Turns a folder the user picked (Windows text) into an install location:
// - a drive root ("D:\") gets the product folder appended: "D:\Vantrell企业版";
// - a folder already named like the product folder (compared without regard to letter case) is
//   kept;
// - a folder that does not exist, is a link, is not a directory or cannot be examined is kept
//   as it is (the location rules judge it later);
// - an empty folder, or one that holds the install record ".kestrin-vantrell-install.json", is
//   kept;
// - any other existing folder gets the product folder appended.
// Never fails. Reads the file system (through the Windows machine's drive mapping); GUI thread
// or any other; does not block beyond a directory listing.
std::wstring resolvePickedFolder(const std::wstring& picked);

}  // namespace installer
