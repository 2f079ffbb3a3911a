/*
 * Builds the Failure exception that fail throws for the top level.
 */
#include "cli/Output.h"

namespace Output {

void fail(std::string_view message) {
    throw Failure(std::string(message));
}

}  // namespace Output
