#pragma once
// Plain HTTP(S) GETs on libcurl, for the breach lookup: one handle per
// session, so that requests made one after another reuse the connection.
// Not for use from two threads at once.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

class CurlSession {
  public:
    CurlSession();
    ~CurlSession();
    CurlSession(const CurlSession&) = delete;
    CurlSession& operator=(const CurlSession&) = delete;

    // GETs `url` with the given header lines ("Name: value"), following
    // redirects. The body of whatever response arrives, whatever its status;
    // nullopt on a transport failure (no connection, timeout, TLS).
    std::optional<std::string> get(const std::string& url, const std::vector<std::string>& headers,
                                   std::chrono::seconds timeout);

  private:
    void* handle_;  // CURL*
};
