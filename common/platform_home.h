// The home folder a leading "~" names: from the environment and the user database.
//
// Owns: nothing.
// Calls: the OS.
#ifndef PLATFORM_HOME_H
#define PLATFORM_HOME_H

#include <string>

// The home folder of user, or, where user is empty, of the one running the program
// ($HOME where it is set, else the user database's entry). False for a user the
// database does not know.
bool PlatformHomeFolder(const std::string& user, std::string* home);

#endif
