#include "config/base64_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<unsigned char> Bytes(const std::string& text)
{
    return std::vector<unsigned char>(text.begin(), text.end());
}

// RFC 4648, section 10, both ways.
TEST(Base64Text, TheRfcVectorsBothWays)
{
    const struct {
        const char* bytes;
        const char* text;
    } cases[] = {{"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        const std::vector<unsigned char> bytes = Bytes(c.bytes);
        EXPECT_EQ(c.text, EncodeBase64Text(bytes.data(), bytes.size()));
        std::vector<unsigned char> decoded = {'x'};
        EXPECT_TRUE(DecodeBase64Text(c.text, decoded)) << c.text;
        EXPECT_EQ(bytes, decoded) << c.text;
    }
}

// Every byte value, at every place in a group, and no line breaks however
// long the value.
TEST(Base64Text, EveryByteRoundTripsOnOneLine)
{
    for (size_t extra = 0; extra < 3; ++extra) {
        std::vector<unsigned char> bytes;
        for (int i = 0; i < 256 * 3 + (int)extra; ++i) bytes.push_back((unsigned char)(i * 7 + i / 256));
        const std::string text = EncodeBase64Text(bytes.data(), bytes.size());
        EXPECT_EQ((bytes.size() + 2) / 3 * 4, text.size());
        EXPECT_EQ(std::string::npos, text.find_first_of("\r\n"));
        std::vector<unsigned char> decoded;
        ASSERT_TRUE(DecodeBase64Text(text, decoded));
        EXPECT_EQ(bytes, decoded);
    }
}

// What a hand-edited or damaged value may hold is refused whole, and no
// bytes are left behind.
TEST(Base64Text, RefusesAnythingTheEncoderDoesNotWrite)
{
    const char* cases[] = {
        "Zg=",       // not whole groups
        "Zm9vY",     // likewise, without padding
        "Zh==",      // unused bits set
        "Zm9=",      // likewise, in a two-byte group
        "Zg==Zm9v",  // padding before the end
        "Z===",      // a group without a whole byte
        "====",
        "Zm9v\r\n",  // a line break
        "Zm9v Zm9v", // a blank
        "Zm-_",      // the URL alphabet
        "Zm9\x80",   // an 8-bit byte
        "Zm=v",      // padding inside a group
    };
    for (const char* text : cases) {
        std::vector<unsigned char> decoded = {'x'};
        EXPECT_FALSE(DecodeBase64Text(text, decoded)) << '"' << text << '"';
        EXPECT_TRUE(decoded.empty()) << '"' << text << '"';
    }
}

}  // namespace
