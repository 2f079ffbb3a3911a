/*
 * Wraps one libcurl easy handle for HTTP GET requests that return the response body. The
 * constructor runs libcurl's global set-up once per process, then creates the handle; get resets
 * it on each call, so no option carries over between requests. A missing handle, a failed header
 * append or a failed transfer gives nullopt.
 */
#include "core/vuvovidori/CurlSession.h"

#include <curl/curl.h>

#include <mutex>

namespace {

// Appends each chunk to the string set as WRITEDATA; returning the full byte count tells libcurl
// the chunk was taken.
size_t appendBody(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// Frees the header list on every return path, early failures included.
struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
};

}  // namespace

CurlSession::CurlSession() {
    // Global set-up is not safe to race with other threads' first use.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    handle_ = curl_easy_init();
}

CurlSession::~CurlSession() {
    if (handle_) curl_easy_cleanup(static_cast<CURL*>(handle_));
}

std::optional<std::string> CurlSession::get(const std::string& url,
                                            const std::vector<std::string>& headers,
                                            std::chrono::seconds timeout) {
    CURL* curl = static_cast<CURL*>(handle_);
    if (!curl) return std::nullopt;
    curl_easy_reset(curl);

    HeaderList list;
    for (const auto& header : headers) {
        // On failure the old list stays intact, so the guard still frees it.
        curl_slist* next = curl_slist_append(list.list, header.c_str());
        if (!next) return std::nullopt;
        list.list = next;
    }

    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list.list);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(timeout.count()));
    // Signals cannot time out a request on a thread other than the main one.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // An empty string offers every encoding libcurl supports and decodes the body.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);

    // The status code is not checked, so an HTTP error response still yields its body.
    if (curl_easy_perform(curl) != CURLE_OK) return std::nullopt;
    return body;
}
