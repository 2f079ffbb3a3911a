#pragma once
// The palisor commands that reach the running "palisor serve" through its
// control channel instead of opening the vault themselves: status, unlock,
// lock, approve, deny, clients, revoke, code and new-code. Each prints the
// app's answer; a refusal is a CommandFailure with the app's text (status 1),
// and so is finding no app running.
#include "host/Arguments.h"
#include "host/VaultCommands.h"

namespace ControlCommands {

int status(const Arguments& args, CommandEnvironment& env);
// Asks for the master password (at the terminal, or the first line of
// standard input with --password-stdin) only when the app is locked.
int unlock(const Arguments& args, CommandEnvironment& env);
int lock(const Arguments& args, CommandEnvironment& env);
int approve(const Arguments& args, CommandEnvironment& env);
int deny(const Arguments& args, CommandEnvironment& env);
int clients(const Arguments& args, CommandEnvironment& env);
int revoke(const Arguments& args, CommandEnvironment& env);
int code(const Arguments& args, CommandEnvironment& env);
int newCode(const Arguments& args, CommandEnvironment& env);

}  // namespace ControlCommands
