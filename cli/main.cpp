// psr, the Palisor command line.
#include <string>
#include <vector>

#include "cli/ApiClient.h"
#include "cli/Commands.h"
#include "core/common/SecretMemory.h"

extern char** environ;

int main(int argc, char** argv) {
    // psr holds its token and the secrets it fetches: no core dumps of them.
    SecretMemory::hardenProcess();
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    Session session(ApiClient::port, std::move(environment));
    return Commands::run(session, std::vector<std::string>(argv + 1, argv + argc));
}
