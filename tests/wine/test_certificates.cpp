// Written by make_test_certificates.py: the certificates of the in-process
// tests, valid from 2020 to 2120 unless said otherwise.
#include "tests/wine/test_certificates.h"

// the test CA, trusted in the prefix's Root store by the tests
const char TestRootCertificate[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIDJjCCAg6gAwIBAgIUH4/dKxktACfNbLyeYdi8RODYi/MwDQYJKoZIhvcNAQEL\n"
    "BQAwMjEWMBQGA1UECgwNVG9sdmFuZSBUZXN0czEYMBYGA1UEAwwPVG9sdmFuZSBU\n"
    "ZXN0IENBMCAXDTIwMDEwMTAwMDAwMFoYDzIxMjAwMTAxMDAwMDAwWjAyMRYwFAYD\n"
    "VQQKDA1Ub2x2YW5lIFRlc3RzMRgwFgYDVQQDDA9Ub2x2YW5lIFRlc3QgQ0EwggEi\n"
    "MA0GCSqGSIb3DQEBAQUAA4IBDwAwggEKAoIBAQCKN4lvDN7S3yuBvMn3RkS4uXhi\n"
    "Uw5VppyLlLC+5AsUnC8hr4stLegVfuxtnfrKG83/bRvA3E1HH7d+n2hYqyGU/uct\n"
    "dHZqP3RScOrzqkyW+tojGGZOaJldKgvxLYfu1sYvkw09BVTEy24HuZ8AIURKD/mi\n"
    "JoqIn6GSIFGW2/ibz2v7W4N6H9wP9SzVXFxtlSTevwkIL4SKWAKYlFUAqjAzzaj8\n"
    "98FCCIWvcRk12FuLF+QGr6mikl6XW7uE9DUzSwvAFaaD9YbSaD5vFQ07XGktoEpA\n"
    "Tsu1elMQ7es6SlGX/IDI2NHQjcqper9LprcRcdofODK7F8eHOy/+Aqdz6/5zAgMB\n"
    "AAGjMjAwMA8GA1UdEwEB/wQFMAMBAf8wHQYDVR0OBBYEFJp4OzmwELA5+2lja5Q5\n"
    "ysuI/jOpMA0GCSqGSIb3DQEBCwUAA4IBAQBC+Xk0+5euTQ9OIkXcsqAlVYeulBu1\n"
    "LgAW5Siy7lafzCwu2icHpHS7U19X+kmnMNvE2GTqdzqXLGmR7BM/bChbuqeNCCMc\n"
    "3K7yosBF4dvcneAqH5rk0pXB70l9h/zxGOJNNCA5xb1C7QtxGd5BUcfRkk8MlPbu\n"
    "Owu8M3xPqZWDOi/5+hG/BJEV4L/Lc6XpPMACFUWXuUzGfAjlH2i3n0CuLa3PlU6A\n"
    "tghq4iZcw2TKDbnbaud+FvKfP3b3aKsJZp6tQa6pIfj9MP2wWdMqwyygBxfyiWSf\n"
    "Ptwzt4z21gXMb4ef2P/u+ySxNK/JDpfqR1wI2NriRnPikyZ4BrlJ8afH\n"
    "-----END CERTIFICATE-----\n";
// The fingerprint is 32 bytes written as uppercase hex pairs with colons between them, so 32 * 2 +
// 31 = 95 characters and a closing null. A comparison as plain text needs the same case and the
// same separators on the other side. A certificate's fingerprint is a digest over its whole binary
// encoding, not over the key alone: a new serial number or date gives another value even when the
// key stays. The certificate above and this string therefore have to change together.
const char TestRootFingerprint[] = "D4:AC:CA:B7:DB:BF:5E:CC:86:1A:12:EB:0C:3A:2D:8F:EF:2F:2E:38:9A:FB:EB:75:8B:A5:36:B8:99:3C:47:33";

// signed by the test CA, signs ViaIntermediateCertificate
const char IntermediateCertificate[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIDUTCCAjmgAwIBAgIUChl47+97xkdZZwYrY2dp+btlNg4wDQYJKoZIhvcNAQEL\n"
    "BQAwMjEWMBQGA1UECgwNVG9sdmFuZSBUZXN0czEYMBYGA1UEAwwPVG9sdmFuZSBU\n"
    "ZXN0IENBMCAXDTIwMDEwMTAwMDAwMFoYDzIxMjAwMTAxMDAwMDAwWjA8MRYwFAYD\n"
    "VQQKDA1Ub2x2YW5lIFRlc3RzMSIwIAYDVQQDDBlUb2x2YW5lIFRlc3QgSW50ZXJt\n"
    "ZWRpYXRlMIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEAyB82NJv6ErTz\n"
    "81ehUvQa0KNKOC6myLLXK1rxn9IVC0sezAvWVo23X5bq2gZ9tegFDhuKMZtjEV28\n"
    "l5sylgG+bnnXYP77IsGm/6CNieVIgCZJYIViw8mMGEtZWAKCCI7uBFwL/0sKcP/6\n"
    "tdftYnoQjwmY2TFUW8NNcEFjo9d3KDFE9USLNulJvZ2PmtYuyNxWovODG/WS5GY4\n"
    "1F41zpT1xkR8cGKTtFenJXjw/DY6FLcw7hyVovZmHFCltMFje/L9t3aStcua208e\n"
    "bIePoX/UgWZeTpDSmfOx+aokTm737wDMlYSOW5iP3npMlR9fDq1TUw0m0Dm4ngny\n"
    "wpjN5tNaJQIDAQABo1MwUTAPBgNVHRMBAf8EBTADAQH/MB0GA1UdDgQWBBTba0Eq\n"
    "tKOCISrOfg2gl8N//cCNhzAfBgNVHSMEGDAWgBSaeDs5sBCwOftpY2uUOcrLiP4z\n"
    "qTANBgkqhkiG9w0BAQsFAAOCAQEAB65PsMC08+tAxTVGyHcJ38zOoNuz6EDb7BOD\n"
    "cdPbujz+5notEG7WisqToxG9j8xhB8YB/cHUpRgCvpZXoPb4LCZAyO4ePD53zilB\n"
    "Ulc0dxV8Et3gxb4aaXZcR8LczSZcv7cCA2JxHtJULZBiBwQzjomhMG69755tr/7c\n"
    "vBysHg/gEDDOod64fJ5zlEsdYfk0wvPZ/xLfsX0yReSauS9qozRBSGqUA1ZDUbhe\n"
    "IItbmPeh30bRxE2kw14UtO/Vi+E404No517yTwSXrKbO1nGC+mfW4b+zUctDA//R\n"
    "X4IVa081OGc+evgIAZkkTX9Zm8hHKLWJB+woqs3x+URI/VWeuA==\n"
    "-----END CERTIFICATE-----\n";
// The intermediate is the middle of a chain of three: ViaIntermediateCertificate, this one, then
// the test CA. Trust is placed in the root alone, so a client that starts from the lowest
// certificate needs this one as well, normally sent by the server in the handshake right after its
// own. Without it the issuer can't be found and the chain stops one step short of the root. A new
// key here would also make the signature on ViaIntermediateCertificate fail, so that one would
// have to be signed again.
const char IntermediateFingerprint[] = "AF:1A:E5:F5:A0:A6:A8:AB:5F:27:52:75:59:02:5F:07:C3:C2:C3:F8:35:CB:05:2E:82:7A:22:E8:4F:0E:4B:59";

// localhost, signed by the test CA
const char LocalhostCertificate[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIDaTCCAlGgAwIBAgIUchET1zPqxmnJ0Ku6O2LOt9otrMMwDQYJKoZIhvcNAQEL\n"
    "BQAwMjEWMBQGA1UECgwNVG9sdmFuZSBUZXN0czEYMBYGA1UEAwwPVG9sdmFuZSBU\n"
    "ZXN0IENBMCAXDTIwMDEwMTAwMDAwMFoYDzIxMjAwMTAxMDAwMDAwWjAsMRYwFAYD\n"
    "VQQKDA1Ub2x2YW5lIFRlc3RzMRIwEAYDVQQDDAlsb2NhbGhvc3QwggEiMA0GCSqG\n"
    "SIb3DQEBAQUAA4IBDwAwggEKAoIBAQCiutab0YpbWVkvyFNF1H0E/RoA2h43yO3t\n"
    "Tp/jvmajmUwEUdVnO7oP2NrTVc0UdXtkPah0aDBZ93SpHVi+AubVaAjvoKtOb0iN\n"
    "GXIoaWE62U62EwUCJ2HYuzrVCMMa6o7wJr/8/hpm9trkma4wXHkVopsXW/Wf6EUQ\n"
    "c2+1yMZGbf33WJXszYhsp4tu3OE7mDddyoqC/sklpTHRlJQozc9u7Vt7B5r0ZfP8\n"
    "/r1rMrxrqrBdlXamhjyAQQ70X36zbbDJZOwv5Fqn0iX/AYAl7kc2+EZKf4gX9N2+\n"
    "vOLT73ry3iXb4GD+D/dKqcbvaMcojgdcKC6k/OeIlEhnca9J8WTpAgMBAAGjezB5\n"
    "MAwGA1UdEwEB/wQCMAAwHQYDVR0OBBYEFBqid76xARGt6UlIHGuzqOmYpgskMB8G\n"
    "A1UdIwQYMBaAFJp4OzmwELA5+2lja5Q5ysuI/jOpMBQGA1UdEQQNMAuCCWxvY2Fs\n"
    "aG9zdDATBgNVHSUEDDAKBggrBgEFBQcDATANBgkqhkiG9w0BAQsFAAOCAQEAcxDp\n"
    "pbmm1BfDmrKFz3ZsFFM2A9YQzl08/8Lo9Zpq+SHEfYAx6sbSVd7usbtRTcJtGFex\n"
    "WzkfLH5Ej1zLiR2y92lKwJe828ob7/RdwGbszgm6KRrzaxkKbVYDFpUH4Fls7BQm\n"
    "nE5i/uiMJjHHtSdjmM8ofL8KSAk8nLrvb15091kOU+39swIgP0XeXYThGYc8YpMr\n"
    "SuYTH/WnKsJOh35G8ajxNvllKQRVTqfk7SU/sXFLUcCBinNZa5q1TWSOoAB3P96F\n"
    "bMBblZBfA4Y+WqxoVRHoefPQlhRcptf31z+pfGSP+TEVwGD4nVok/4sBRgjSdQk3\n"
    "/GyxsujqzVt+0k2Ysw==\n"
    "-----END CERTIFICATE-----\n";
const char LocalhostFingerprint[] = "0A:61:05:76:D1:97:43:D0:21:23:0A:31:F4:77:FC:1A:34:53:DD:25:DF:F9:4C:A2:79:0B:DA:9B:93:49:30:67";

// mail.other.test, signed by the test CA
const char OtherNameCertificate[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIDdjCCAl6gAwIBAgIUWZUn35OnZOHU7Ngve7kIyi/eaS4wDQYJKoZIhvcNAQEL\n"
    "BQAwMjEWMBQGA1UECgwNVG9sdmFuZSBUZXN0czEYMBYGA1UEAwwPVG9sdmFuZSBU\n"
    "ZXN0IENBMCAXDTIwMDEwMTAwMDAwMFoYDzIxMjAwMTAxMDAwMDAwWjAyMRYwFAYD\n"
    "VQQKDA1Ub2x2YW5lIFRlc3RzMRgwFgYDVQQDDA9tYWlsLm90aGVyLnRlc3QwggEi\n"
    "MA0GCSqGSIb3DQEBAQUAA4IBDwAwggEKAoIBAQCiutab0YpbWVkvyFNF1H0E/RoA\n"
    "2h43yO3tTp/jvmajmUwEUdVnO7oP2NrTVc0UdXtkPah0aDBZ93SpHVi+AubVaAjv\n"
    "oKtOb0iNGXIoaWE62U62EwUCJ2HYuzrVCMMa6o7wJr/8/hpm9trkma4wXHkVopsX\n"
    "W/Wf6EUQc2+1yMZGbf33WJXszYhsp4tu3OE7mDddyoqC/sklpTHRlJQozc9u7Vt7\n"
    "B5r0ZfP8/r1rMrxrqrBdlXamhjyAQQ70X36zbbDJZOwv5Fqn0iX/AYAl7kc2+EZK\n"
    "f4gX9N2+vOLT73ry3iXb4GD+D/dKqcbvaMcojgdcKC6k/OeIlEhnca9J8WTpAgMB\n"
    "AAGjgYEwfzAMBgNVHRMBAf8EAjAAMB0GA1UdDgQWBBQaone+sQERrelJSBxrs6jp\n"
    "mKYLJDAfBgNVHSMEGDAWgBSaeDs5sBCwOftpY2uUOcrLiP4zqTAaBgNVHREEEzAR\n"
    "gg9tYWlsLm90aGVyLnRlc3QwEwYDVR0lBAwwCgYIKwYBBQUHAwEwDQYJKoZIhvcN\n"
    "AQELBQADggEBACC/mU4hjCUUvbFhDh0UekM/Jsv6Y6mp+kK9VUzexzaCDY0YV5l2\n"
    "KvTt2wZuDpuP/TTpmMZ5Dwc89A6XGIJKBVi8cU2A/tqNYUsqSS2ErwfoQQbK+np0\n"
    "70bWgNF6vCqHksW0pKGJ6tEip3xv0z68n4BRqMPBB2jWO2mEexnfbeyPIBISuVSc\n"
    "9aE4cKq2/+n9SSgre+yy1QwhJtmr91oC5IOmqG5EwmJ+Q7i8qZPD5UlK0It3Q/sP\n"
    "G+vYhyeDj27garwtG+WTvd+ryZqiZhaPx5ymhNrWeOArMHhcxpOVYn5OsYJZzWUi\n"
    "EM2IShv2mh7N0xBYP52MGuKEJI15mAzMUJc=\n"
    "-----END CERTIFICATE-----\n";
// For a client that connects to "localhost" the chain and the dates of this certificate hold, and
// the host name is all that doesn't fit. That keeps the case narrow: a client that checks only the
// chain accepts it, and one that also compares names refuses it. The order of the two checks
// doesn't matter here, as just one of them can fail. The name ends in .test, a domain set aside
// for testing, so it can't belong to a real mail server.
const char OtherNameFingerprint[] = "77:DE:30:46:EB:3C:B6:3C:A4:F6:8F:C9:AE:04:E6:CC:65:64:56:C0:2F:95:8A:1B:71:31:41:11:CD:4A:D7:73";

// localhost, signed by the test CA, valid only in 2020
const char ExpiredCertificate[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIDZzCCAk+gAwIBAgIUBP30E3DpA5YB/UroqNvMrQMHyj4wDQYJKoZIhvcNAQEL\n"
    "BQAwMjEWMBQGA1UECgwNVG9sdmFuZSBUZXN0czEYMBYGA1UEAwwPVG9sdmFuZSBU\n"
    "ZXN0IENBMB4XDTIwMDEwMTAwMDAwMFoXDTIxMDEwMTAwMDAwMFowLDEWMBQGA1UE\n"
    "CgwNVG9sdmFuZSBUZXN0czESMBAGA1UEAwwJbG9jYWxob3N0MIIBIjANBgkqhkiG\n"
    "9w0BAQEFAAOCAQ8AMIIBCgKCAQEAorrWm9GKW1lZL8hTRdR9BP0aANoeN8jt7U6f\n"
    "475mo5lMBFHVZzu6D9ja01XNFHV7ZD2odGgwWfd0qR1YvgLm1WgI76CrTm9IjRly\n"
    "KGlhOtlOthMFAidh2Ls61QjDGuqO8Ca//P4aZvba5JmuMFx5FaKbF1v1n+hFEHNv\n"
    "tcjGRm3991iV7M2IbKeLbtzhO5g3XcqKgv7JJaUx0ZSUKM3Pbu1bewea9GXz/P69\n"
    "azK8a6qwXZV2poY8gEEO9F9+s22wyWTsL+Rap9Il/wGAJe5HNvhGSn+IF/Tdvrzi\n"
    "0+968t4l2+Bg/g/3SqnG72jHKI4HXCgupPzniJRIZ3GvSfFk6QIDAQABo3sweTAM\n"
    "BgNVHRMBAf8EAjAAMB0GA1UdDgQWBBQaone+sQERrelJSBxrs6jpmKYLJDAfBgNV\n"
    "HSMEGDAWgBSaeDs5sBCwOftpY2uUOcrLiP4zqTAUBgNVHREEDTALgglsb2NhbGhv\n"
    "c3QwEwYDVR0lBAwwCgYIKwYBBQUHAwEwDQYJKoZIhvcNAQELBQADggEBAIZSlSX+\n"
    "GBAQ/pLI3N5ijd66/Ka9NLkZxg4fuqLoDvm864rK+5HeSf6ZHCRJeuUCkBEcSNO4\n"
    "/u742v//smTM+1qUijuW6dJmgZVV49hg2OOKoBo4hel4NUJD8IT8gJoQXmK+DR3m\n"
    "yX2hsXsMudN4nW8ORaf2vZNJHzeaE1MvcsvZMe4orL11lSP3Y6cEXvep0NsWf5fY\n"
    "46SiNzsDIeoMLA6463FUO/VE6jZBo/rnrfTnZcxe3fJsWzOTeyUqMr3Ht00y6lP0\n"
    "bPToLMrSpgeRr/pttiAKVpQB/UJ8w0y/YIUdax+Q6fnerfYu0b8XrNJLzz7PWpdy\n"
    "13NLBYylAlJLHFs=\n"
    "-----END CERTIFICATE-----\n";
// Signer and name are the same as for LocalhostCertificate, so with any clock past 2020 the
// validity period is the single thing wrong. The case depends on the system time: on a machine set
// back into 2020 this certificate would pass as a good one. The fingerprint doesn't depend on the
// time, since the dates are part of the encoded bytes and those stay the same after expiry.
// Comparing fingerprints therefore says which certificate was shown, but not whether it is still
// valid.
const char ExpiredFingerprint[] = "EF:9F:B5:06:76:23:50:F4:C7:24:E8:8D:5D:3B:38:D6:0E:0D:A2:F6:D8:14:62:AA:D4:DB:7F:B4:2D:FC:A3:F9";

// localhost, signed by the intermediate
const char ViaIntermediateCertificate[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIDczCCAlugAwIBAgIUYzrvnz+K5EWEG+9xjyTjio9AmykwDQYJKoZIhvcNAQEL\n"
    "BQAwPDEWMBQGA1UECgwNVG9sdmFuZSBUZXN0czEiMCAGA1UEAwwZVG9sdmFuZSBU\n"
    "ZXN0IEludGVybWVkaWF0ZTAgFw0yMDAxMDEwMDAwMDBaGA8yMTIwMDEwMTAwMDAw\n"
    "MFowLDEWMBQGA1UECgwNVG9sdmFuZSBUZXN0czESMBAGA1UEAwwJbG9jYWxob3N0\n"
    "MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEAorrWm9GKW1lZL8hTRdR9\n"
    "BP0aANoeN8jt7U6f475mo5lMBFHVZzu6D9ja01XNFHV7ZD2odGgwWfd0qR1YvgLm\n"
    "1WgI76CrTm9IjRlyKGlhOtlOthMFAidh2Ls61QjDGuqO8Ca//P4aZvba5JmuMFx5\n"
    "FaKbF1v1n+hFEHNvtcjGRm3991iV7M2IbKeLbtzhO5g3XcqKgv7JJaUx0ZSUKM3P\n"
    "bu1bewea9GXz/P69azK8a6qwXZV2poY8gEEO9F9+s22wyWTsL+Rap9Il/wGAJe5H\n"
    "NvhGSn+IF/Tdvrzi0+968t4l2+Bg/g/3SqnG72jHKI4HXCgupPzniJRIZ3GvSfFk\n"
    "6QIDAQABo3sweTAMBgNVHRMBAf8EAjAAMB0GA1UdDgQWBBQaone+sQERrelJSBxr\n"
    "s6jpmKYLJDAfBgNVHSMEGDAWgBTba0EqtKOCISrOfg2gl8N//cCNhzAUBgNVHREE\n"
    "DTALgglsb2NhbGhvc3QwEwYDVR0lBAwwCgYIKwYBBQUHAwEwDQYJKoZIhvcNAQEL\n"
    "BQADggEBAGot1p6mSwuJNaqBHP8leebQU5XDzpBEYWz60g2izoM5R4x+3VrDdoP7\n"
    "3hjHpAnUqWE+SMvv+imVg5wl0wMg1QK+8YW6yaY3cFYHpdpWq0HuhnuL8keDRn65\n"
    "eDDJk1RN+mBuK8BSxbcu9JFi69pcRkmfHXKyTiXq5sod+mHYyBhsJo3yZzEc0SjB\n"
    "QK5lqmDY8GbFOksb8UPicZX5nv9Hjx4Wm/JU6EYUTM5ek7IvtYlSLaQ7ltFhe7K2\n"
    "1duDpDQjA5gvgvh7VjlrnlLrA+kSx62s/h16n3HHkkVcMoOeuk+GsIDbZc+e/ob0\n"
    "MBvoJOGscI7whxWtobWiPHaMvrvJ9H8=\n"
    "-----END CERTIFICATE-----\n";
// The name and the dates are good here, and what matters is what the server sends along. With
// IntermediateCertificate in the handshake the path runs from this one to the intermediate and on
// to the test CA, and it verifies like LocalhostCertificate does. Sent alone, it names an issuer
// that the client may not know, and the path can't be completed. This fingerprint covers just the
// lowest certificate of the chain, so it is the same in both cases; the intermediate and the root
// have their own.
const char ViaIntermediateFingerprint[] = "77:FB:B2:09:10:B0:81:B7:D6:0A:EB:AE:62:51:36:7F:6F:CC:56:47:B1:65:EC:B9:4A:08:81:49:B2:58:70:CC";

// localhost, signed by itself
const char SelfSignedCertificate[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIDQjCCAiqgAwIBAgIUBkEbi4RFplRcWaoyvV0xg4xaZtUwDQYJKoZIhvcNAQEL\n"
    "BQAwLDEWMBQGA1UECgwNVG9sdmFuZSBUZXN0czESMBAGA1UEAwwJbG9jYWxob3N0\n"
    "MCAXDTIwMDEwMTAwMDAwMFoYDzIxMjAwMTAxMDAwMDAwWjAsMRYwFAYDVQQKDA1U\n"
    "b2x2YW5lIFRlc3RzMRIwEAYDVQQDDAlsb2NhbGhvc3QwggEiMA0GCSqGSIb3DQEB\n"
    "AQUAA4IBDwAwggEKAoIBAQDWMP6E9mli/b7V6OoPVquGbAewZuofWavAr/xP6wle\n"
    "vpzOpMB8zFQyP3L8WiwAIQ3/nJYv2J0nz+C7d4iEGiBtfshMFW2umLTgoVBSetu0\n"
    "wM2FJEnmsBk/bPCf4a1qK+UPpUi+qQ60n15gKU/z9ehkkCsOEu6FA4/dOEcrNw8s\n"
    "qTPUA7Y3ZdJsJwE8K1odvMQ06kqLRdMYKL/ynfxQ6vldMCVNhUVhfzlCv+dpVUCq\n"
    "zXLtt+hrlcfPuKjB5mmUchCsPh8kLZ6Mxc1g8BvauxTxFzlxTPpJlaOy55Es8PU8\n"
    "9TtHsCdupvTEa8J+ivLShQQTup2SRbYPuqYFnn12xIcZAgMBAAGjWjBYMAwGA1Ud\n"
    "EwEB/wQCMAAwHQYDVR0OBBYEFBvg/kg2YhxwVSDFpvhaObRGg0GZMBQGA1UdEQQN\n"
    "MAuCCWxvY2FsaG9zdDATBgNVHSUEDDAKBggrBgEFBQcDATANBgkqhkiG9w0BAQsF\n"
    "AAOCAQEAf0q05HeyJVpZ3zfdYq7XHTwds6dU3bBgQEdlVtpYJOKMK7/pHdVr+Og9\n"
    "aZ7/4sbpeYnBctVgy1ZevtUcIh1YzbbII15yjrTzyVmDVngMhHQvmZlyA73+td92\n"
    "LowrOv/Y3SwM2YmfK4T5qKtamf0KvEHyK13zs6ae8/9K08VihfczNXA2tZYZs5CI\n"
    "nN0qAlYry6AU/V4icDzdq4sRrQSq227RCVqtTI525uz56u/i7qU9eP1xs3daCM3P\n"
    "ZCynWzSkLIge8v8LV/h3Kc75umXmT+AIYH8JEC4cxg7rldw5/pVIQdYTngM5fQhe\n"
    "kivK1KsT2f6/MlqFddwVri+vBL1A9Q==\n"
    "-----END CERTIFICATE-----\n";
// A certificate signed by itself is its own issuer, so its chain has length one and never reaches
// the test CA. Trusting that CA doesn't help it: a client refuses it as untrusted although the
// name and the dates fit, unless this very certificate is accepted. The fingerprint is what can
// identify it for such an exception, because subject and issuer say nothing that another
// certificate couldn't say too. The self-signature proves only that the signer holds the matching
// key.
const char SelfSignedFingerprint[] = "B7:25:BA:45:17:98:E1:74:11:94:1B:21:31:B0:C4:ED:89:68:6F:AF:80:91:A7:69:34:E8:A1:BB:CC:8D:1C:B4";

// another localhost signed by itself
const char OtherSelfSignedCertificate[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIDQjCCAiqgAwIBAgIUcZ3HryGZfCOUijrGyzXKgriCeA8wDQYJKoZIhvcNAQEL\n"
    "BQAwLDEWMBQGA1UECgwNVG9sdmFuZSBUZXN0czESMBAGA1UEAwwJbG9jYWxob3N0\n"
    "MCAXDTIwMDEwMTAwMDAwMFoYDzIxMjAwMTAxMDAwMDAwWjAsMRYwFAYDVQQKDA1U\n"
    "b2x2YW5lIFRlc3RzMRIwEAYDVQQDDAlsb2NhbGhvc3QwggEiMA0GCSqGSIb3DQEB\n"
    "AQUAA4IBDwAwggEKAoIBAQDCaQcJZlNxYFphpy1KX6t9Ux3tzglLVBjHpfHesZjq\n"
    "t/3+JBuYQT1eCDX2ENl0ulHpH9bPn+xeWkp87QpnSVRDBgO5o62dVAmv+tiz4mKB\n"
    "0Fp5i+jQyI1BsVCIdRdVX2qPkrPz/l+GOKmlrYZux3frUgfafFUygw6G+bw9Cx+I\n"
    "bKTYfn33tlHJOnsSGs4TJ38+DpdCCtDqAIlpyqog6ioD+Q7Ie/+v6xdqKnQyXW5U\n"
    "8Vov5tNSfyDL6frzAgsBWQCv+O4cMGL9pa2gSN6iahWghvwNL8shxg+59g33J1g5\n"
    "T366mysc5khkums9ni0Kvr1IAe2hEhxtdBLVfWJ9asr7AgMBAAGjWjBYMAwGA1Ud\n"
    "EwEB/wQCMAAwHQYDVR0OBBYEFD9qm08Wod6Tnla45JxNaVeHyOZ7MBQGA1UdEQQN\n"
    "MAuCCWxvY2FsaG9zdDATBgNVHSUEDDAKBggrBgEFBQcDATANBgkqhkiG9w0BAQsF\n"
    "AAOCAQEAfN31dstXO6y088BOS1g+CCMPYhsZ4kyJGw6g+dZQVeoSmalQD2POmv3u\n"
    "EgIr+wzAWBq2p8xlQOPu5kvI66acLwL/iWV3oDQSK1Il3CgvizqyAadFq/+GfKGm\n"
    "heR4fSkxw6ZgzPGhbNbIK2mxoCWqPAmz3WyXEerJld5Lb+2/LRpDaMFVb4rOxAP6\n"
    "0hAk6OKxlkvxRGT+f1gHRo/Q9rqUHUeC9xBNrEjijymyrNqcMuMnwZnehkStkD/x\n"
    "vR4zj4ZXL5JHBe/9jQe0t7mfsidydePaoUFPCbBWv12T/pA3zETnwkt7z9vnUBfr\n"
    "mJVoLkmBnsC7BjIhw8ecz3Rl6x1xfQ==\n"
    "-----END CERTIFICATE-----\n";
// Name, issuer and validity period are the same as for SelfSignedCertificate, yet the fingerprints
// differ from the first byte on: B7 there, C6 here. An exception stored for one must therefore not
// let the other through, and code that compared just the names would take them for the same. Like
// the other constants, this array is const at namespace scope, which in C++ gives it internal
// linkage unless an earlier declaration says extern. A new certificate thus needs such
// declarations for both its text and its fingerprint before other source files can link to them.
const char OtherSelfSignedFingerprint[] = "C6:2F:34:AE:0B:D7:68:8D:97:38:BC:E2:DB:A1:DD:21:9C:91:85:05:B2:D2:9D:77:C7:C3:37:BB:49:A0:6C:5C";
