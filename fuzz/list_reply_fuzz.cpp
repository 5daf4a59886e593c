// CAPA and UIDL replies over any bytes: each entry is its line without
// the carriage return and the stuffed dot, cut to its buffer; a SASL entry
// offers PLAIN exactly when one of its further words is PLAIN; the unique id
// table holds only well-formed ids, and a message is the same message in
// a table and in itself exactly when the table has an id for it.
#include "fuzz/fuzz_check.h"
#include "pop/list_reply.h"

namespace {

bool NamesPipelining(const std::string& entry)
{
    static const char name[] = "PIPELINING";
    if (entry.size() < sizeof name - 1) return false;
    for (size_t i = 0; i < sizeof name - 1; ++i)
        if (toupper(static_cast<unsigned char>(entry[i])) != name[i]) return false;
    return entry.size() == sizeof name - 1 || entry[sizeof name - 1] == ' ' || entry[sizeof name - 1] == '\t';
}

// The same rule written another way: the blank-separated words, upper-cased.
bool OffersPlain(const std::string& entry)
{
    if (entry.empty() || entry[0] == ' ' || entry[0] == '\t') return false;
    std::vector<std::string> words(1);
    for (char c : entry) {
        if (c == ' ' || c == '\t') {
            if (!words.back().empty()) words.emplace_back();
        } else {
            words.back() += (char)toupper(static_cast<unsigned char>(c));
        }
    }
    if (words[0] != "SASL") return false;
    for (size_t i = 1; i < words.size(); ++i)
        if (words[i] == "PLAIN") return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    size_t entrySize = data[0] & 0x80 ? 10000 : 1 + data[0];
    std::vector<char> text = CString(data + 1, size - 1);
    ListReply reply = {};
    UidTable table = {};
    std::vector<char> entry(entrySize);
    for (const std::string& line : SplitAtLineFeeds(text.data(), strlen(text.data()))) {
        bool statusNext = !reply.statusRead;
        ListLineKind kind = ReadListLine(reply, line.c_str(), entry.data(), entrySize);
        if (statusNext) {
            FUZZ_CHECK(kind == (line[0] == '-' ? ListRefusedLine : ListStatusLine));
            continue;
        }
        std::string expected = line;
        if (!expected.empty() && expected.back() == '\r') expected.pop_back();
        if (expected == ".") {
            FUZZ_CHECK(kind == ListEndLine);
            continue;
        }
        FUZZ_CHECK(kind == ListEntryLine);
        if (!expected.empty() && expected[0] == '.') expected.erase(0, 1);
        expected.resize(std::min(expected.size(), entrySize - 1));
        FUZZ_CHECK(expected == entry.data());
        FUZZ_CHECK(NamesCapability(entry.data(), "PIPELINING") == NamesPipelining(expected));
        FUZZ_CHECK(OffersSaslMechanism(entry.data(), "PLAIN") == OffersPlain(expected));
        AddUidEntry(table, entry.data());
    }
    for (const auto& id : table.ids) {
        FUZZ_CHECK(id.first >= 1);
        FUZZ_CHECK(!id.second.empty() && id.second.size() <= 70);
        for (char c : id.second) FUZZ_CHECK(c > 0x20 && c < 0x7F);
        FUZZ_CHECK(SameMessage(table, table, id.first));
        FUZZ_CHECK(!SameMessage(table, UidTable{}, id.first));
    }
    FUZZ_CHECK(!SameMessage(table, table, 0) && !SameMessage(table, table, -1));
    return 0;
}
