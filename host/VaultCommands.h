#pragma once
// The one-shot vault commands of palisor. Each opens the vault with the
// master password, does one thing, saves (reload → change → save under the
// vault's file lock, so it is safe while "palisor serve" runs), prints its
// result and returns the exit status. Failures are thrown: UsageError,
// CommandFailure, VaultError and the file system's and JSON's own errors.
#include <ostream>
#include <string>

#include "host/Arguments.h"
#include "host/Prompter.h"
#include "host/SecretKeyStore.h"

struct CommandEnvironment {
    std::string vaultPath;
    Prompter& prompter;
    const SecretKeyStore& keys;
    std::ostream& out;
};

namespace VaultCommands {

int init(const Arguments& args, CommandEnvironment& env);
int list(const Arguments& args, CommandEnvironment& env);
int importFile(const Arguments& args, CommandEnvironment& env);
int exportItems(const Arguments& args, CommandEnvironment& env);
int share(const Arguments& args, CommandEnvironment& env);
int receive(const Arguments& args, CommandEnvironment& env);
int report(const Arguments& args, CommandEnvironment& env);
int agentAccess(const Arguments& args, CommandEnvironment& env);
int settings(const Arguments& args, CommandEnvironment& env);
int trash(const Arguments& args, CommandEnvironment& env);
int restore(const Arguments& args, CommandEnvironment& env);
int passwd(const Arguments& args, CommandEnvironment& env);
int strengthen(const Arguments& args, CommandEnvironment& env);
int rename(const Arguments& args, CommandEnvironment& env);

}  // namespace VaultCommands
