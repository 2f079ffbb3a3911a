// palisor: the Palisor app without a window.
#include <string>
#include <vector>

#include "host/PalisorApp.h"

int main(int argc, char** argv) {
    return PalisorApp::run(std::vector<std::string>(argv + 1, argv + argc));
}
