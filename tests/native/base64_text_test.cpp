#include "net/base64_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Encoded(const std::string& bytes)
{
    std::vector<char> text((bytes.size() + 2) / 3 * 4 + 1);
    EXPECT_TRUE(EncodeBase64Text((const unsigned char*)bytes.data(), bytes.size(), text.data(), text.size()));
    return text.data();
}

// The bytes, or "<not base64>" with the length told as 0.
std::string Decoded(const std::string& text)
{
    std::vector<unsigned char> bytes(text.size() + 1);
    size_t length = 99;
    if (!DecodeBase64Text(text.c_str(), bytes.data(), bytes.size(), &length)) {
        EXPECT_EQ(length, 0u) << text;
        return "<not base64>";
    }
    return std::string((const char*)bytes.data(), length);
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
        EXPECT_EQ(c.text, Encoded(c.bytes));
        EXPECT_EQ(c.bytes, Decoded(c.text)) << c.text;
    }
}

// Every byte value, at every place in a group, and no line breaks however
// long the value.
TEST(Base64Text, EveryByteRoundTripsOnOneLine)
{
    for (size_t extra = 0; extra < 3; ++extra) {
        std::string bytes;
        for (int i = 0; i < 256 * 3 + (int)extra; ++i) bytes += (char)(i * 7 + i / 256);
        const std::string text = Encoded(bytes);
        EXPECT_EQ((bytes.size() + 2) / 3 * 4, text.size());
        EXPECT_EQ(std::string::npos, text.find_first_of("\r\n"));
        EXPECT_EQ(bytes, Decoded(text));
    }
}

// What a hand-edited or damaged value or a server may send is refused
// whole.
TEST(Base64Text, RefusesAnythingTheEncoderDoesNotWrite)
{
    const char* cases[] = {
        "Zg=",        // not whole groups
        "Zm9vY",      // likewise, without padding
        "Zh==",       // unused bits set
        "Zm9=",       // likewise, in a two-byte group
        "Zg==Zm9v",   // padding before the end
        "Z===",       // a group without a whole byte
        "====",
        "=AAA",
        "AA=A",       // padding inside a group
        "Zm9v\r\n",   // a line break
        "Zm9v Zm9v",  // a blank
        "Zm-_",       // the URL alphabet
        "Zm9\x80",    // an 8-bit byte
    };
    for (const char* text : cases)
        EXPECT_EQ("<not base64>", Decoded(text)) << '"' << text << '"';
}

// Neither way writes past the buffer it is given.
TEST(Base64Text, WhatDoesNotFitIsRefused)
{
    unsigned char small[2];
    size_t length = 7;
    EXPECT_FALSE(DecodeBase64Text("Zm9v", small, sizeof small, &length));
    EXPECT_EQ(length, 0u);
    char text[5] = "xxxx";
    EXPECT_FALSE(EncodeBase64Text((const unsigned char*)"foo", 3, text, 4)) << "no room for the NUL";
    EXPECT_STREQ(text, "");
    EXPECT_TRUE(EncodeBase64Text((const unsigned char*)"foo", 3, text, 5));
    EXPECT_STREQ(text, "Zm9v");
}

}  // namespace
