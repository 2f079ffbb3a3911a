// palisor as it would be without zeroing what it frees (no replaced operator
// delete, the libraries' own allocators): the reference of the bench rows
// that show what the zeroing costs. Never installed.
#include <string>
#include <vector>

#include "core/common/SecretMemory.h"
#include "host/PalisorApp.h"

int main(int argc, char** argv) {
    SecretMemory::hardenProcess();
    return PalisorApp::run(std::vector<std::string>(argv + 1, argv + argc));
}
