#pragma once
// Why a file cannot be imported. what() is one sentence for the user about
// the file's contents; the caller names the file.
#include <stdexcept>

class ImportError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
