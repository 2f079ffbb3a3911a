// palisor: the Palisor app without a window.
#include <string>
#include <vector>

#include "core/common/SecretMemory.h"
#include "host/LibraryMemory.h"
#include "host/PalisorApp.h"

int main(int argc, char** argv) {
    // Before anything holds a secret or a library allocates.
    SecretMemory::hardenProcess();
    LibraryMemory::zeroOnFree();
    return PalisorApp::run(std::vector<std::string>(argv + 1, argv + argc));
}
