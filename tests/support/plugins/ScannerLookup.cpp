// Prints where the plug-in manager looks for the scanner program, so a test can start this
// program the ways a user starts DOR EZ (by name through PATH, from another folder).

#include "plugins/PluginManager.h"

#include <iostream>

int main()
{
    std::cout << PluginManager::findScannerProgram().getFullPathName() << std::endl;
    return 0;
}
