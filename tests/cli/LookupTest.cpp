// get, totp, read and run: finding the item, picking the field, resolving
// references, and starting the child with resolved variables.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "PsrHarness.h"
#include "core/common/AsciiText.h"
#include "core/common/Json.h"

namespace {

// Item ids are uppercase UUID text; mailId has the same form that uuid(1) produces.
const std::string mailId = "0A1B2C3D-0000-4000-8000-000000000001";

// A tiny vault behind the search and item endpoints, answering as the app
// does: a search returns the summaries whose title contains the query
// ignoring case (for the letters these tests use), an item id returns the
// full item.
class Vault {
  public:
    explicit Vault(std::vector<Json> items) : items_(std::move(items)) {}

    // A target starting with the search path gets a JSON array of id and title summaries. Any
    // other target is taken as /v1/items/<id>, optionally ending in /totp, and its id is matched
    // ignoring ASCII case, so a lowercase id still finds its item.
    Reply operator()(const Received& request) const {
        const std::string search = "/v1/items?q=";
        if (request.target.starts_with(search)) {
            // The query is percent-decoded and folded the same way as titles, so "mail%20%28"
            // looks for "mail (".
            std::string query = lower(decode(request.target.substr(search.size())));
            Json summaries = Json::array();
            for (const Json& item : items_)
                if (lower(item.value("title", "")).find(query) != std::string::npos)
                    summaries.push_back({{"id", item["id"]}, {"title", item["title"]}});
            return json(200, summaries.dump());
        }
        const std::string prefix = "/v1/items/";
        std::string rest = request.target.substr(prefix.size());
        bool totp = rest.ends_with("/totp");
        if (totp) rest.resize(rest.size() - 5);
        for (const Json& item : items_) {
            if (lower(item["id"].get<std::string>()) != lower(rest)) continue;
            // Items allow agent access unless the flag is explicitly false, which yields the 403
            // whose error text psr must print.
            if (item.value("agentAccess", true) == false)
                return json(
                    403,
                    R"({"error":"AI agent access is off for this item. Turn it on in Palisor."})");
            if (!totp) return json(200, item.dump());
            // A totp request on an item without a totp key gets 404; any item with one gets the
            // fixed code 123456.
            if (!item.contains("totp"))
                return json(404, R"({"error":"No one‑time password on this item"})");
            return json(200, R"({"code":"123456","secondsRemaining":17})");
        }
        return json(404, R"({"error":"Not found"})");
    }

  private:
    // Folds the two non-ASCII letters the tests use before ASCII lowering, so "Straße" becomes
    // "strasse" and "École" becomes "école". Each replacement restarts the search from the start
    // of the text.
    static std::string lower(std::string text) {
        for (auto [from, to] : {std::pair{"É", "é"}, {"ß", "ss"}})
            for (auto at = text.find(from); at != std::string::npos; at = text.find(from))
                text.replace(at, std::string(from).size(), to);
        return AsciiText::lower(text);
    }
    // Turns each %XY into one byte read as hex. A '%' without two characters after it is copied as
    // is, so "100%" stays "100%" and "a%26b" becomes "a&b".
    static std::string decode(const std::string& text) {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '%' && i + 2 < text.size()) {
                out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += text[i];
            }
        }
        return out;
    }

    std::vector<Json> items_;
};

// Merges extra over the id and title, so an extra key with either name would replace it.
Json item(const std::string& id, const std::string& title, Json extra = Json::object()) {
    Json result = {{"id", id}, {"title", title}};
    result.update(extra);
    return result;
}

// Pads n to twelve decimal digits after a fixed prefix, so uuid(2) is
// 0A1B2C3D-0000-4000-8000-000000000002.
std::string uuid(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "0A1B2C3D-0000-4000-8000-%012d", n);
    return text;
}

// Titles overlap on purpose. "GitHub" is contained in "GitHub Enterprise", both work and home mail
// contain "mail (", and École/école and Straße/Strasse pair up only once folded. Stripe has two
// labels differing in case, a label with a slash and a numeric value. My Bank has no top-level
// password.
const std::vector<Json> items = {
    item(mailId, "Mail",
         {{"password", "mail-pw"}, {"username", "anna"}, {"totp", "JBFHX9CSUMMI2IFV"}}),
    item(uuid(2), "GitHub", {{"password", "gh-pw"}}),
    item(uuid(3), "GitHub Enterprise", {{"password", "ghe-pw"}}),
    item(uuid(4), "Stripe",
         {{"password", "stripe-pw"},
          {"fields",
           {{{"label", "Credential"}, {"value", "sk_live_1"}},
            {{"label", "credential"}, {"value", "second"}},
            {{"label", "a/b"}, {"value", "slashed"}},
            {{"label", "count"}, {"value", 3}}}}}),
    item(uuid(5), "Work Mail (work)", {{"password", "w"}}),
    item(uuid(6), "Home Mail (home)", {{"password", "h"}}),
    item(uuid(7), "My Bank",
         {{"fields",
           {{{"label", "PIN"}, {"value", "1234"}},
            {{"label", "Password"}, {"value", "from-fields"}}}}}),
    item(uuid(8), "École", {{"password", "ecole-pw"}}),
    item(uuid(9), "école du soir", {{"password", "soir-pw"}}),
    item(uuid(10), "Straße", {{"password", "strasse-pw"}}),
    item(uuid(11), "Strasse 2", {{"password", "two"}}),
    item(uuid(12), "Secret Agent", {{"password", "x"}, {"agentAccess", false}}),
    item(uuid(13), "Unique Thing", {{"password", "unique-pw"}}),
};

// Each test gets a fresh home holding the token "tok" and a server answering from the shared
// items. Because that server is the newest one alive, runPsr connects to it without a port option.
class Lookup : public ::testing::Test {
  protected:
    void SetUp() override { home.writeToken("tok"); }
    // The request targets in arrival order, used to check which requests psr made and in what
    // form.
    std::vector<std::string> targets() const {
        std::vector<std::string> result;
        for (const Received& request : server.received())
            result.push_back(request.target);
        return result;
    }
    TempHome home;
    ScriptedServer server{Vault(items)};
};

struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
};

// Runs every case in the same home and compares the exit status and both outputs exactly; the
// trace names the command and its first argument.
void check(const TempHome& home, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        PsrResult result = runPsr(home, c.args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
}

}  // namespace

// When a search returns several items, the one whose folded title equals the query is taken; a
// single result is taken even if its title differs. Built-in names such as username are exact,
// while custom labels ignore case and the first match wins. "password" falls back to a label when
// the item has none, and a numeric field value counts as missing.
TEST_F(Lookup, GetPicksOneItemAndOneField) {
    check(home,
          {
              {{"get", "Mail"}, 0, "mail-pw\n", ""},
              {{"get", "mail", "username"}, 0, "anna\n", ""},
              {{"get", "MAIL", "totp"}, 0, "JBFHX9CSUMMI2IFV\n", ""},
              {{"get", "github"}, 0, "gh-pw\n", ""},      // one exact match among two
              {{"get", "unique"}, 0, "unique-pw\n", ""},  // the only result, title differs
              {{"get", "Stripe", "CREDENTIAL"}, 0, "sk_live_1\n", ""},  // first label match wins
              {{"get", "Stripe", "a/b"}, 0, "slashed\n", ""},
              {{"get", "école"}, 0, "ecole-pw\n", ""},      // case folding beyond ASCII
              {{"get", "STRASSE"}, 0, "strasse-pw\n", ""},  // ß folds to ss
              {{"get", "My Bank", "password"}, 0, "from-fields\n", ""},
              {{"get", "Stripe", "title"}, 1, "", "Field not found.\n"},
              {{"get", "Stripe", "count"}, 1, "", "Field not found.\n"},
              {{"get", "Mail", "Username"}, 1, "", "Field not found.\n"},  // own names are exact
              {{"get", "Nothing"}, 1, "", "No item matches “Nothing”.\n"},
              {{"get", "Secret Agent"},
               1,
               "",
               "AI agent access is off for this item. Turn it on in Palisor.\n"},
          });
}

// Neither result has the exact title "mail (", so psr lists both with their ids in search order
// and exits 1 without fetching either.
TEST_F(Lookup, SeveralMatchesAreListed) {
    check(home, {{{"get", "mail ("},
                  1,
                  "",
                  "Several items match “mail (”:\n"
                  "  " +
                      uuid(5) +
                      "  Work Mail (work)\n"
                      "  " +
                      uuid(6) + "  Home Mail (home)\n"}});
    // Only the search was made.
    EXPECT_EQ(targets(), std::vector<std::string>{"/v1/items?q=mail%20%28"});
}

// Titles in messages are shown escaped; the values handed over stay exact.
TEST(LookupDisplay, TitlesInMessagesAreEscapedValuesAreExact) {
    TempHome home;
    home.writeToken("tok");
    // raw holds an escape sequence, a bell and a right-to-left override. As a value it must come
    // out unchanged, while titles and queries inside messages show the escape byte as \x1b.
    const std::string raw = "\x1b]0;pwned\x07\u202e";
    ScriptedServer server(Vault({item(uuid(1), "Evil\x1b[2J one", {{"password", raw}}),
                                 item(uuid(2), "Evil\x1b[2J two", {{"password", "p"}})}));
    check(home, {
                    {{"get", "one"}, 0, raw + "\n", ""},
                    {{"read", "psr://one"}, 0, raw + "\n", ""},
                    {{"read", "psr://one/nope"}, 1, "", "No field “nope” on Evil\\x1b[2J one\n"},
                    {{"get", "evil"},
                     1,
                     "",
                     "Several items match “evil”:\n  " + uuid(1) + "  Evil\\x1b[2J one\n  " +
                         uuid(2) + "  Evil\\x1b[2J two\n"},
                    {{"get", "\x1bX"}, 1, "", "No item matches “\\x1bX”.\n"},
                });
    // run places the raw value in the child's environment unchanged, as the child's byte-for-byte
    // output shows.
    PsrResult run = runPsr(home, {"run", "--", "sh", "-c", "printf %s \"$SECRET\""},
                           PsrOptions::withEnvironment({"SECRET=psr://one"}));
    EXPECT_EQ(run.out, raw);
}

// A title is first searched and then fetched by the id found. An input that is itself an id, even
// in lowercase, is fetched directly with its case kept. That makes three requests in all, each a
// GET carrying the token.
TEST_F(Lookup, SearchThenFetchOrFetchByIdAlone) {
    ASSERT_EQ(runPsr(home, {"get", "Mail"}).status, 0);
    std::string lowerId = AsciiText::lower(mailId);
    ASSERT_EQ(runPsr(home, {"get", lowerId}).out, "mail-pw\n");
    EXPECT_EQ(targets(), (std::vector<std::string>{"/v1/items?q=Mail", "/v1/items/" + mailId,
                                                   "/v1/items/" + lowerId}));
    for (const Received& request : server.received())
        expectSent(request, "GET", request.target, "tok");
}

TEST_F(Lookup, TotpPrintsTheCurrentCode) {
    check(home, {
                    {{"totp", "Mail"}, 0, "123456\n", ""},
                    {{"totp", "GitHub"}, 1, "", "No one‑time password on this item\n"},
                });
    // For Mail, the third request made is the totp endpoint of its id.
    EXPECT_EQ(targets()[2], "/v1/items/" + mailId + "/totp");
}

TEST_F(Lookup, ReadResolvesReferences) {
    check(home, {
                    {{"read", "psr://Stripe/credential"}, 0, "sk_live_1\n", ""},
                    {{"read", "psr://Stripe"}, 0, "stripe-pw\n", ""},
                    {{"read", "psr://Stripe/"}, 0, "stripe-pw\n", ""},
                    {{"read", "psr:////Stripe"}, 0, "stripe-pw\n", ""},
                    {{"read", "psr://Stripe/a/b"}, 0, "slashed\n", ""},
                    {{"read", "psr://My%20Bank/PIN"}, 0, "1234\n", ""},
                    {{"read", "psr://" + mailId + "/username"}, 0, "anna\n", ""},
                    {{"read", "psr://Stripe/nope"}, 1, "", "No field “nope” on Stripe\n"},
                    {{"read", "psr://Stripe//x"}, 1, "", "No field “/x” on Stripe\n"},
                    {{"read", "psr://100%/x"}, 1, "", "No item matches “100%”.\n"},
                    {{"read", "psr://a%26b"}, 1, "", "No item matches “a&b”.\n"},
                });
    // Item names are percent-encoded again for the search: a space as %20, a literal '%' as %25
    // and '&' as %26.
    std::vector<std::string> sent = targets();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "/v1/items?q=My%20Bank"), sent.end());
    EXPECT_NE(std::find(sent.begin(), sent.end(), "/v1/items?q=100%25"), sent.end());
    EXPECT_NE(std::find(sent.begin(), sent.end(), "/v1/items?q=a%26b"), sent.end());
}

// Only a variable whose whole value is a reference is replaced, so PLAIN keeps its text; the
// child's exit code 3 becomes psr's status.
TEST_F(Lookup, RunResolvesReferencesInTheChildsEnvironment) {
    PsrResult result = runPsr(
        home, {"run", "--", "sh", "-c", R"(printf '%s|%s|%s' "$API_KEY" "$PIN" "$PLAIN"; exit 3)"},
        PsrOptions::withEnvironment({"API_KEY=psr://Stripe/credential", "PIN=psr://My%20Bank/PIN",
                                     "PLAIN=see psr://Stripe"}));
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.out, "sk_live_1|1234|see psr://Stripe");
    EXPECT_EQ(result.err, "");
}

// The status is the child's exit code, or 128 plus the signal number when a signal killed it (TERM
// gives 143). A command that cannot start gives a nonzero status and a message. The word before --
// does not change the result.
TEST_F(Lookup, RunReportsHowTheChildEnded) {
    EXPECT_EQ(runPsr(home, {"run", "--", "true"}).status, 0);
    EXPECT_EQ(runPsr(home, {"run", "x", "--", "sh", "-c", "exit 42"}).status, 42);
    EXPECT_EQ(runPsr(home, {"run", "--", "sh", "-c", "kill -TERM $$"}).status, 128 + 15);
    PsrResult missing = runPsr(home, {"run", "--", "no-such-command-for-psr"});
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.err, "");
}

// All references are resolved before the child starts; the second fails, so touch never runs and
// the marker file is absent.
TEST_F(Lookup, RunStartsNoChildWhenAReferenceFails) {
    std::string marker = home.path() + "/started";
    PsrResult result =
        runPsr(home, {"run", "--", "touch", marker},
               PsrOptions::withEnvironment({"FIRST=psr://Mail", "SECOND=psr://Nothing"}));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "No item matches “Nothing”.\n");
    EXPECT_FALSE(std::filesystem::exists(marker));
}
