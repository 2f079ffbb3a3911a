// psr, the Palisor command line.
#include <string>
#include <vector>

#include "cli/Commands.h"

int main(int argc, char** argv) {
    return Commands::run(std::vector<std::string>(argv + 1, argv + argc));
}
