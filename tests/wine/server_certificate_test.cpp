// The check of a server's certificate with real chains under the prefix's
// own roots: the test authority is trusted in the current user's Root
// store for these tests only.
#include <windows.h>
#include <wincrypt.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "config/settings.h"
#include "config/settings_file.h"
#include "net/connection.h"
#include "net/server_certificate.h"
#include "shell/app.h"
#include "shell/message_box.h"
#include "tests/wine/harness.h"
#include "tests/wine/test_certificates.h"
#include "tools/driver/root_store.h"

namespace {

// The button AnswerBox reports as pressed. SetUp puts it back to IDNO, so a certificate is trusted
// by answer only where a test sets IDYES.
int BoxAnswer;

// Takes the place of the message box through MessageBoxHook: it records the call and returns at
// once, so a check can ask its question without a window waiting for a click.
int AnswerBox(HWND owner, const char* text, const char* title, UINT type)
{
    Boxes.push_back(RecordedBox{owner, text, title, type});
    return BoxAnswer;
}

// The server's certificate as SChannel hands it over: the leaf, with the
// other certificates the server sent in its store.
struct Presented {
    // Held by this object until its destructor; the checks are only lent it and must not free it.
    PCCERT_CONTEXT leaf = NULL;
    Presented(const char* leafPem, std::vector<const char*> others = {})
    {
        HCERTSTORE sent = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, NULL);
        // The leaf goes in front, so index 0 marks the one certificate whose context is asked back
        // from the store below.
        others.insert(others.begin(), leafPem);
        for (size_t i = 0; i < others.size(); i++) {
            BYTE der[4096];
            // Goes in as the room in the buffer and comes out as the length of the certificate, so
            // it has to be set anew for each one.
            DWORD size = sizeof der;
            // The length 0 means that the text ends at its null character, and the format flag
            // expects the BEGIN and END lines around the base64.
            EXPECT_TRUE(CryptStringToBinaryA(others[i], 0, CRYPT_STRING_BASE64HEADER, der, &size, NULL, NULL));
            EXPECT_TRUE(CertAddEncodedCertificateToStore(sent, X509_ASN_ENCODING, der, size, CERT_STORE_ADD_ALWAYS,
                                                         i == 0 ? &leaf : NULL));
        }
        CertCloseStore(sent, 0);  // it lasts as long as the leaf
    }
    ~Presented() { CertFreeCertificateContext(leaf); }
};

// The fingerprint as the box lays it out: sixteen bytes to a line.
std::string BoxFingerprint(const char* printed)
{
    std::string text = printed;
    // Each byte is printed as two digits and a colon, so sixteen bytes take 16 * 3 = 48 characters
    // and the first line ends with a colon. The remaining 47 characters, without a colon at the
    // end, make the second line.
    return text.substr(0, 48) + "\r\n" + text.substr(48);
}

// The reasons the box gives: the lines after its first, up to the blank one.
std::vector<std::string> Reasons(const std::string& text)
{
    std::vector<std::string> lines;
    size_t pos = text.find("\r\n") + 2;
    // Stops at a blank line, where the next line break is found at pos itself, or when no break is
    // left. In "Head\r\nA\r\nB\r\n\r\nRest" pos starts at 6 and end 7 gives A; pos 9 and end 10
    // give B; at pos 12 the break is found at 12 and the loop ends.
    for (size_t end; (end = text.find("\r\n", pos)) != pos && end != std::string::npos; pos = end + 2)
        lines.push_back(text.substr(pos, end - pos));
    return lines;
}

// The line starting with label names the common name cn and the test
// organisation.
bool ContainsNameLine(const std::string& text, const char* label, const std::string& cn)
{
    // The line break in front ties the label to the start of a line, so the same word inside
    // another line does not count.
    size_t start = text.find(std::string("\r\n") + label);
    if (start == std::string::npos)
        return false;
    // Cuts out this one line, so that a name from the issuer's line cannot satisfy a question
    // about the subject's. If no break follows, the line runs to the end of the text.
    std::string line = text.substr(start + 2, text.find("\r\n", start + 2) - start - 2);
    // The comma after the name makes it match as a whole: "localhost" is not found in
    // "CN=localhost2,". The second form is the same name in quotes.
    return (line.find("CN=" + cn + ",") != std::string::npos || line.find("CN=\"" + cn + "\",") != std::string::npos) &&
           line.find("O=Tolvane Tests") != std::string::npos;
}

class ServerCertificateTest : public ProgramTest {
protected:
    // Static because the suite's setup fills it before any test object exists and its teardown
    // needs it after the last one is gone.
    static std::string rootThumbprint;
    // Runs once before the suite's tests. The chains are judged by the system's own store, so the
    // root has to be in there before the first check; the test that removes the root calls this
    // again to put it back.
    static void SetUpTestSuite()
    {
        char thumbprint[ThumbprintSize];
        ASSERT_TRUE(TrustRootCertificate(TestRootCertificate, strlen(TestRootCertificate), thumbprint));
        rootThumbprint = thumbprint;
    }
    // The user's store outlasts the process, so without this the test authority would stay trusted
    // after the run.
    static void TearDownTestSuite() { EXPECT_TRUE(ForgetRootCertificate(rootThumbprint.c_str())); }
    void SetUp() override
    {
        ProgramTest::SetUp();
        // Set after the base class's setup, so that this suite's box is the one in force whatever
        // that setup did with the hook.
        MessageBoxHook = AnswerBox;
        BoxAnswer = IDNO;
    }
    // The file's mere presence shows that something saved the settings. That works only in tests
    // that do not call WriteSettings themselves, as those that expect false here.
    bool IniWritten() { return GetFileAttributesA((directory + "tolvane.ini").c_str()) != INVALID_FILE_ATTRIBUTES; }
    std::string Ini() { return ReadFileText(directory + "tolvane.ini"); }
};
std::string ServerCertificateTest::rootThumbprint;

TEST_F(ServerCertificateTest, ASoundChainForTheNamePassesWithoutABox)
{
    // The intermediate's row has its counterpart among the failing certificates: the same leaf is
    // refused there when the intermediate is not sent along.
    struct Case {
        const char* what;
        const char* leaf;
        std::vector<const char*> sent;
        const char* host;
    } cases[] = {
        {"signed by the root", LocalhostCertificate, {}, "localhost"},
        {"the name in other letters", LocalhostCertificate, {}, "LocalHost"},
        {"through the intermediate the server sent", ViaIntermediateCertificate, {IntermediateCertificate}, "localhost"},
        {"an EC key of 256 bits", EcP256Certificate, {}, "localhost"},
    };
    for (const Case& c : cases) {
        Presented certificate(c.leaf, c.sent);
        EXPECT_EQ(CheckServerCertificate(NULL, certificate.leaf, c.host, 995), CertificateTrusted) << c.what;
    }
    EXPECT_TRUE(Boxes.empty());
    // A certificate that passes by its chain must leave no trace: nothing is added to the
    // remembered ones and no settings file appears.
    EXPECT_EQ(Settings.TRUSTED.count, 0);
    EXPECT_FALSE(IniWritten());
}

// The system under Wine takes a wildcard, a DNS name or the common name for
// an address and refuses the address itself: an address is named only by
// an IP address, a wildcard only for one left-most label under two more.
TEST_F(ServerCertificateTest, TheServerIsNamedByAnAddressOrAWholeLeftMostWildcard)
{
    // For "*.other.test" the host mail.other.test passes, a.mail.other.test has one label too many
    // and other.test one too few. "*.test" is refused for other.test because only one label stands
    // under the star. An IPv6 address from an IP entry is printed in eight groups, while one
    // written as a DNS name appears as it was written.
    struct Case {
        const char* leaf;
        const char* host;
        const char* names;  // those the box says it is for; null when it passes
    } cases[] = {
        {AddressCertificate, "127.0.0.1", nullptr},
        {AddressCertificate, "::1", nullptr},
        {AddressCertificate, "127.0.0.2", "127.0.0.1, 0:0:0:0:0:0:0:1"},
        {AddressAsDnsCertificate, "127.0.0.1", "127.0.0.1, ::1"},
        {AddressAsDnsCertificate, "::1", "127.0.0.1, ::1"},
        {AddressWildcardCertificate, "127.0.0.1", "*.0.0.1"},
        {AddressCommonNameCertificate, "127.0.0.1", "127.0.0.1"},
        {WildcardCertificate, "mail.other.test", nullptr},
        {WildcardCertificate, "a.mail.other.test", "*.other.test"},
        {WildcardCertificate, "other.test", "*.other.test"},
        {TopLevelWildcardCertificate, "other.test", "*.test"},
    };
    for (const Case& c : cases) {
        // Emptied for each row, so that the count of one below speaks for this certificate alone.
        Boxes.clear();
        Presented certificate(c.leaf);
        CertificateVerdict verdict = CheckServerCertificate(NULL, certificate.leaf, c.host, 995);
        if (!c.names) {
            EXPECT_EQ(verdict, CertificateTrusted) << c.host;
            EXPECT_TRUE(Boxes.empty()) << c.host << ": " << (Boxes.empty() ? "" : Boxes[0].text);
            continue;
        }
        EXPECT_EQ(verdict, CertificateRefused) << c.host;
        ASSERT_EQ(Boxes.size(), 1u) << c.host;
        const std::string reason = "The server's certificate is not for " + std::string(c.host) + "; it is for " + c.names;
        // The whole list is compared, so the name has to be the only complaint: these chains are
        // sound, and a second reason would mean that the check mixed up the two.
        EXPECT_EQ(Reasons(Boxes[0].text), std::vector<std::string>{reason}) << Boxes[0].text;
    }
}

// Each check reads the roots afresh: one trusted or removed while the
// program runs counts from the next connection.
TEST_F(ServerCertificateTest, TheRootsInForceAtEachCheckDecide)
{
    // One context serves for the checks before, during and after the root's absence, so only the
    // store can account for the different verdicts.
    Presented certificate(LocalhostCertificate);
    ASSERT_EQ(CheckServerCertificate(NULL, certificate.leaf, "localhost", 995), CertificateTrusted);
    ASSERT_TRUE(ForgetRootCertificate(rootThumbprint.c_str()));
    EXPECT_EQ(CheckServerCertificate(NULL, certificate.leaf, "localhost", 995), CertificateRefused);
    // A root the server sends itself is known, but still not trusted.
    Presented withRoot(LocalhostCertificate, {TestRootCertificate});
    // The chain can now be followed to its end, since the root came with the leaf, but that end is
    // not in the user's store. Hence the reason changes from an authority not known to one not
    // trusted.
    EXPECT_EQ(CheckServerCertificate(NULL, withRoot.leaf, "localhost", 995), CertificateRefused);
    // The first check passed without a box, so the two recorded ones belong to the two refusals,
    // in that order.
    ASSERT_EQ(Boxes.size(), 2u);
    EXPECT_EQ(Reasons(Boxes[0].text),
              std::vector<std::string>{"The server's certificate is signed by an authority this computer does not know"});
    EXPECT_EQ(Reasons(Boxes[1].text),
              std::vector<std::string>{"The server's certificate is signed by an authority this computer does not trust"});
    // Puts the root back and stores its thumbprint again; the other tests and the suite's teardown
    // rely on it being there.
    SetUpTestSuite();
    EXPECT_EQ(CheckServerCertificate(NULL, certificate.leaf, "localhost", 995), CertificateTrusted);
    // Still the two from before: with the root back in place the same leaf passes without a
    // question.
    EXPECT_EQ(Boxes.size(), 2u);
}

TEST_F(ServerCertificateTest, AFailingCertificateShowsOneBoxWithItsReasonsAndFacts)
{
    // The reasons are compared as a complete list in order, so a row also shows what must not be
    // complained of. The self-signed certificate for another name has two failings, and both must
    // come in one box, the signature before the name.
    struct Case {
        const char* what;
        const char* leaf;
        std::vector<const char*> sent;
        const char* host;
        std::vector<std::string> reasons;
        const char* subject;  // common names
        const char* issuer;
        const char* validity;
        const char* fingerprint;
    } cases[] = {
        {"self-signed", SelfSignedCertificate, {}, "localhost",
         {"The server's certificate is signed by itself, not by an authority this computer trusts"},
         "localhost", "localhost",
         "2020-01-01 00:00 to 2120-01-01 00:00", SelfSignedFingerprint},
        {"for another name", OtherNameCertificate, {}, "localhost",
         {"The server's certificate is not for localhost; it is for mail.other.test"},
         "mail.other.test", "Tolvane Test CA",
         "2020-01-01 00:00 to 2120-01-01 00:00", OtherNameFingerprint},
        {"expired", ExpiredCertificate, {}, "localhost",
         {"The server's certificate expired on 2021-01-01 00:00 (UTC)"},
         "localhost", "Tolvane Test CA",
         "2020-01-01 00:00 to 2021-01-01 00:00", ExpiredFingerprint},
        {"its issuer not sent", ViaIntermediateCertificate, {}, "localhost",
         {"The server's certificate is signed by an authority this computer does not know"},
         "localhost", "Tolvane Test Intermediate",
         "2020-01-01 00:00 to 2120-01-01 00:00", ViaIntermediateFingerprint},
        {"self-signed for another name", SelfSignedCertificate, {}, "mail.example.org",
         {"The server's certificate is signed by itself, not by an authority this computer trusts",
          "The server's certificate is not for mail.example.org; it is for localhost"},
         "localhost", "localhost",
         "2020-01-01 00:00 to 2120-01-01 00:00", SelfSignedFingerprint},
        {"an address for a name", LocalhostCertificate, {}, "127.0.0.1",
         {"The server's certificate is not for 127.0.0.1; it is for localhost"},
         "localhost", "Tolvane Test CA",
         "2020-01-01 00:00 to 2120-01-01 00:00", LocalhostFingerprint},
        {"for a client only", ClientOnlyCertificate, {}, "localhost",
         {"The server's certificate is not meant for a server"},
         "localhost", "Tolvane Test CA", "2020-01-01 00:00 to 2120-01-01 00:00", ClientOnlyFingerprint},
        // The system passes these under Wine: the chain's own status and the
        // program's floor refuse them.
        {"signed by a server's certificate", ViaNotAnAuthorityCertificate, {NotAnAuthorityCertificate}, "localhost",
         {"The server's certificate is signed by a certificate that may not sign others"},
         "localhost", "Tolvane Test Server That Signs", "2020-01-01 00:00 to 2120-01-01 00:00",
         ViaNotAnAuthorityFingerprint},
        {"from an authority not for the name", ViaExcludingCertificate, {ExcludingCertificate}, "localhost",
         {"The server's certificate is signed under limits on names: the authority may not vouch for localhost"},
         "localhost", "Tolvane Test CA Not For localhost", "2020-01-01 00:00 to 2120-01-01 00:00",
         ViaExcludingFingerprint},
        {"an RSA key of 1024 bits", Rsa1024Certificate, {}, "localhost",
         {"The server's certificate has an RSA key of only 1024 bits, and this program wants at least 2048"},
         "localhost", "Tolvane Test CA", "2020-01-01 00:00 to 2120-01-01 00:00", Rsa1024Fingerprint},
        {"an EC key of 192 bits", EcP192Certificate, {}, "localhost",
         {"The server's certificate has an EC key of only 192 bits, and this program wants at least 256"},
         "localhost", "Tolvane Test CA", "2020-01-01 00:00 to 2120-01-01 00:00", EcP192Fingerprint},
        {"signed with SHA-1", Sha1Certificate, {}, "localhost",
         {"The server's certificate is signed with SHA-1, which can be forged"},
         "localhost", "Tolvane Test CA", "2020-01-01 00:00 to 2120-01-01 00:00", Sha1Fingerprint},
        // A root's signature on itself does not count.
        {"signed by itself with SHA-1", Sha1SelfSignedCertificate, {}, "localhost",
         {"The server's certificate is signed by itself, not by an authority this computer trusts"},
         "localhost", "localhost", "2020-01-01 00:00 to 2120-01-01 00:00", Sha1SelfSignedFingerprint},
        {"no name at all", LocalhostCertificate, {}, "",
         {"The server's certificate is not for ; it is for localhost"},
         "localhost", "Tolvane Test CA", "2020-01-01 00:00 to 2120-01-01 00:00", LocalhostFingerprint},
    };
    // A real window gives a handle other than NULL, so the comparison below can tell whether the
    // owner was passed on. It is created without the visible style and never appears.
    HWND owner = CreateWindowA("STATIC", "owner", 0, 0, 0, 10, 10, NULL, NULL, NULL, NULL);
    for (const Case& c : cases) {
        Boxes.clear();
        Presented certificate(c.leaf, c.sent);
        // The answer is still the IDNO from SetUp, which is what turns a shown box into a refusal.
        EXPECT_EQ(CheckServerCertificate(owner, certificate.leaf, c.host, 995), CertificateRefused) << c.what;
        ASSERT_EQ(Boxes.size(), 1u) << c.what;
        const RecordedBox& box = Boxes[0];
        EXPECT_EQ(box.owner, owner);
        EXPECT_EQ(box.title, "Server certificate");
        // The mask leaves only the bits for the buttons, so an icon or a default button in the
        // type does not disturb the comparison.
        EXPECT_EQ(box.type & MB_TYPEMASK, (UINT)MB_YESNO);
        // A find that gives 0 means that the text begins with this sentence. For the row without a
        // name it reads "the server , port 995".
        EXPECT_EQ(box.text.find("The certificate of the server " + std::string(c.host) + ", port 995, cannot be trusted:"),
                  0u) << box.text;
        EXPECT_EQ(Reasons(box.text), c.reasons) << c.what;
        // Wine quotes a value with blanks in it, Windows does not.
        for (const char* cn : {c.subject, c.issuer})
            EXPECT_TRUE(ContainsNameLine(box.text, cn == c.subject ? "Subject: " : "Issuer: ", cn)) << box.text;
        // Both facts are searched for with a line break behind them, so a value with something
        // more after it on the line does not pass.
        for (std::string fact : {std::string("Valid from ") + c.validity + " (UTC)",
                                 "SHA-256 fingerprint:\r\n" + BoxFingerprint(c.fingerprint)})
            EXPECT_NE(box.text.find(fact + "\r\n"), std::string::npos) << c.what << ": " << fact << "\n" << box.text;
        EXPECT_NE(box.text.find("Trust this certificate for " + std::string(c.host) + ", port 995, from now on?"),
                  std::string::npos);
    }
    DestroyWindow(owner);
    // Cancelled: nothing is remembered.
    EXPECT_EQ(Settings.TRUSTED.count, 0);
    EXPECT_FALSE(IniWritten());
}

TEST_F(ServerCertificateTest, ATrustedCertificateIsAcceptedFromThenOnForThatServerAtAnyPort)
{
    // A setting that has nothing to do with certificates, filled in to show below that saving a
    // trust leaves it as it was.
    lstrcpyA(Settings.POPSERVER, "localhost");
    WriteSettings();
    Start();
    Presented certificate(SelfSignedCertificate);
    BoxAnswer = IDYES;
    // The yes of this moment gives CertificateAccepted; later checks that need no question give
    // CertificateTrusted, also for a certificate remembered from an earlier answer.
    EXPECT_EQ(CheckServerCertificate(NULL, certificate.leaf, "localhost", 995), CertificateAccepted);
    ASSERT_EQ(Boxes.size(), 1u);
    // Saved at once, with every other setting.
    std::string hex = SelfSignedFingerprint;
    // The settings file keeps the fingerprint as bare digits, while the constant has colons
    // between the bytes.
    hex.erase(std::remove(hex.begin(), hex.end(), ':'), hex.end());
    // The breaks at both ends make it a whole line: port, fingerprint and host, with nothing
    // before or after them.
    const std::string line = "\r\nTRUSTED=995 " + hex + " localhost\r\n";
    EXPECT_NE(Ini().find(line), std::string::npos) << Ini();
    // The file equals a complete save of the settings in memory, so the trust was not merely
    // appended to what was there.
    EXPECT_EQ(Ini(), WriteSettingsText(Settings, RecipientBook));
    EXPECT_STREQ(Settings.POPSERVER, "localhost");

    // Another run of the program reads it from the file.
    StartAgain();
    Boxes.clear();
    // Set to no before the next checks, so that a box shown by mistake would end in a refusal and
    // not be hidden by another yes.
    BoxAnswer = IDNO;
    EXPECT_EQ(CheckServerCertificate(NULL, certificate.leaf, "localhost", 995), CertificateTrusted);
    // The host is compared without regard to the case of its letters.
    EXPECT_EQ(CheckServerCertificate(NULL, certificate.leaf, "LOCALHOST", 995), CertificateTrusted);
    EXPECT_TRUE(Boxes.empty());

    // One answer for the certificate and name: every other port of the
    // host takes it too, another name asks, and no change is claimed.
    for (unsigned short port : {465, 587, 110})
        EXPECT_EQ(CheckServerCertificate(NULL, certificate.leaf, "localhost", port), CertificateTrusted) << port;
    EXPECT_TRUE(Boxes.empty());
    // Same certificate and port, but nothing was trusted under this name, so the box opens with
    // its ordinary sentence and not the one about a change.
    EXPECT_EQ(CheckServerCertificate(NULL, certificate.leaf, "other.test", 995), CertificateRefused);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].text.find("The certificate of the server other.test, port 995, cannot be trusted:"), 0u);
    // Neither the checks at other ports nor the refusal may rewrite the line: it still carries
    // port 995, where the question was answered.
    EXPECT_NE(Ini().find(line), std::string::npos) << "still the one line: " << Ini();
}

TEST_F(ServerCertificateTest, AChangedCertificateAsksAgainSayingThatItChanged)
{
    Presented first(SelfSignedCertificate), second(OtherSelfSignedCertificate);
    BoxAnswer = IDYES;
    // An ASSERT, because everything after it depends on the first certificate being remembered for
    // localhost.
    ASSERT_EQ(CheckServerCertificate(NULL, first.leaf, "localhost", 995), CertificateAccepted);
    Boxes.clear();
    // The refusal has to come from the answer: a remembered host with a different certificate
    // still asks, and a no turns the new one down.
    BoxAnswer = IDNO;
    EXPECT_EQ(CheckServerCertificate(NULL, second.leaf, "localhost", 995), CertificateRefused);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].text.find("The certificate of the server localhost, port 995, has changed since you trusted "
                                 "it, and the new one cannot be trusted:\r\n"),
              0u)
        << Boxes[0].text;
    EXPECT_NE(Boxes[0].text.find(BoxFingerprint(OtherSelfSignedFingerprint)), std::string::npos);

    // Trusting the new one puts it in the old one's place.
    BoxAnswer = IDYES;
    EXPECT_EQ(CheckServerCertificate(NULL, second.leaf, "localhost", 995), CertificateAccepted);
    // The answer is still yes, but CertificateTrusted instead of CertificateAccepted shows that
    // the second check found the certificate remembered and had no need to ask.
    EXPECT_EQ(CheckServerCertificate(NULL, second.leaf, "localhost", 995), CertificateTrusted);
    Boxes.clear();
    BoxAnswer = IDNO;
    // The roles are now reversed: the first certificate counts as the changed one, which shows
    // that it was replaced and not kept beside the second.
    EXPECT_EQ(CheckServerCertificate(NULL, first.leaf, "localhost", 995), CertificateRefused);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_NE(Boxes[0].text.find("has changed since you trusted it"), std::string::npos);
}

// Quitting saves the settings again, and the trust with them.
TEST_F(ServerCertificateTest, ATrustLastsThroughTheSaveAtQuit)
{
    WriteSettings();
    Start();
    Presented certificate(SelfSignedCertificate);
    BoxAnswer = IDYES;
    // Accepting already saves the file, which is why its contents are wiped below before the
    // program quits.
    ASSERT_EQ(CheckServerCertificate(NULL, certificate.leaf, "localhost", 465), CertificateAccepted);
    WriteFileText(directory + "tolvane.ini", "");  // so that only the quit's save can hold it
    Command(ComposeWindow, IDCANCEL);
    // The window must be gone before the file is read, since this test looks for what the quit has
    // written.
    ASSERT_FALSE(IsWindow(ComposeWindow));
    // The file was empty before the quit, so this line can only come from the trust held in
    // memory.
    EXPECT_NE(Ini().find("\r\nTRUSTED=465 "), std::string::npos) << Ini();
}

// What a renegotiation's certificate does to the connection: only the
// bytes of the first handshake's own let it go on.
struct RenegotiationCase {
    // Becomes the end of the test's name, for which GoogleTest accepts only letters, digits and
    // underscores; a new row needs a name of its own without blanks.
    const char* name;
    const char* first;
    const char* now;  // null: the server showed none
    bool stands;
};

// The second row is the telling one: its certificate is for the same host and passes with its
// intermediate, yet it must break the connection because its bytes differ.
const RenegotiationCase RenegotiationCases[] = {
    {"TheSameCertificate", LocalhostCertificate, LocalhostCertificate, true},
    {"AnotherForTheSameName", LocalhostCertificate, ViaIntermediateCertificate, false},
    {"AnotherForAnotherName", LocalhostCertificate, OtherNameCertificate, false},
    {"None", LocalhostCertificate, nullptr, false},
};

class RenegotiationTest : public testing::TestWithParam<RenegotiationCase> {};

TEST_P(RenegotiationTest, OnlyTheFirstCertificateLetsTheConnectionGoOn)
{
    const RenegotiationCase& c = GetParam();
    // Static, so one record serves all rows in turn; each row therefore has to hand it on closed
    // and reset.
    static ConnectionRecord connection;
    lstrcpyA(connection.host, "localhost");
    Presented first(c.first);
    // Each a context of its own, as every query of SChannel hands out.
    Presented now(c.now ? c.now : c.first);
    // Takes a reference of its own for the connection, because CloseConnection and the destructor
    // of first each let go of one.
    connection.certificate = CertDuplicateCertificateContext(first.leaf);
    // In the first row the two contexts are separate objects with equal contents, so comparing
    // pointers would wrongly refuse it. In the row without a certificate, now is built from the
    // first one merely to have a value, and NULL is passed instead.
    EXPECT_EQ(RenegotiatedCertificateStands(connection, c.now ? now.leaf : NULL), c.stands);
    // The verdict and the record must agree: a refusal also marks the connection broken and leaves
    // the sentence for the user in failure, while a pass touches neither.
    EXPECT_EQ(connection.broken, c.stands ? 0 : 1);
    EXPECT_STREQ(connection.failure, c.stands ? ""
                                              : "The secure connection to localhost broke: the server renegotiated "
                                                "with another certificate.");
    CloseConnection(connection);
    EXPECT_EQ(connection.certificate, nullptr);
    // A fresh record clears the host, the broken mark and the failure text, which would otherwise
    // carry over into the next row.
    connection = ConnectionRecord();
}

// The function names each test after its row instead of its number, so a failure shows which case
// it was.
INSTANTIATE_TEST_SUITE_P(Certificates, RenegotiationTest, testing::ValuesIn(RenegotiationCases),
                         [](const testing::TestParamInfo<RenegotiationCase>& info) { return info.param.name; });

}  // namespace
