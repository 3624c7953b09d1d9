/*
 * Exercises the HTTP text layer on byte arrays alone, with no socket: splitting a URL, composing a
 * GET from the split parts, and reading an answer back. The URL tests pin which addresses are
 * accepted and how a port, query or fragment ends up in the parts that the request is built from.
 * The reader tests go through readInPieces, which feeds an answer in chunks and then reports the
 * close. Only after that are the state, status, body and cookies compared, because some answers
 * are decided by the close itself.
 */
#include "platform/HttpWire.h"

#include <gtest/gtest.h>

using namespace talvoris::platform;

namespace {

using HttpWire::ResponseReader;

TEST(HttpWireUrlTest, SplitsDeviceUrls)
{
    struct Case
    {
        const char *url;
        const char *host;
        int port;
        // The host as written in the URL, which request() puts into the Host header. It keeps the
        // brackets and the port, and even the bare colon of "host:", while host and port hold the
        // values after splitting.
        const char *authority;
        const char *target;
    };
    // A missing or empty port gives 80, a target always starts with a slash ("?x=1" becomes
    // "/?x=1"), and a fragment is dropped. The double slash before syscmd.cgi has to survive
    // unchanged.
    const Case cases[] = {
        {"http://192.168.1.20/Status_cfg.xml", "192.168.1.20", 80, "192.168.1.20",
         "/Status_cfg.xml"},
        {"http://192.168.1.20:8080/Pages/STGen_cfg.xml", "192.168.1.20", 8080, "192.168.1.20:8080",
         "/Pages/STGen_cfg.xml"},
        {"http://dev//syscmd.cgi?curPST=0a", "dev", 80, "dev", "//syscmd.cgi?curPST=0a"},
        {"HTTP://dev", "dev", 80, "dev", "/"},
        {"http://dev?x=1", "dev", 80, "dev", "/?x=1"},
        {"http://dev/a#frag", "dev", 80, "dev", "/a"},
        {"http://[::1]:9000/x", "::1", 9000, "[::1]:9000", "/x"},
        {"http://host:/x", "host", 80, "host:", "/x"},
    };
    for (const Case &c : cases) {
        const auto url = HttpWire::parseUrl(c.url);
        // Must be an ASSERT, since the lines below dereference the optional.
        ASSERT_TRUE(url.has_value()) << c.url;
        EXPECT_EQ(url->host, QByteArray(c.host)) << c.url;
        EXPECT_EQ(url->port, c.port) << c.url;
        EXPECT_EQ(url->authority, QByteArray(c.authority)) << c.url;
        EXPECT_EQ(url->target, QByteArray(c.target)) << c.url;
    }
}

TEST(HttpWireUrlTest, RefusesWhatIsNotAPlainHttpUrlWithAHost)
{
    // Blanks and line ends matter most here: the target is copied into the request line, so a CR
    // LF in it would start a header line of its own.
    for (const char *url :
         {"", "http://", "http:///Status_cfg.xml", "https://dev/x", "ftp://dev/x", "http:dev/x",
          "http://user:pw@dev/x", "http://dev:99999/x", "http://dev:80a/x", "http://dev x/y",
          "http://dev/a b", "http://dev/a\r\nX-Evil: 1", "http://dev/\x7f", "http://d\xc3\xa9v/",
          "http://[::1/x", "http://a:b:c/x"})
        EXPECT_FALSE(HttpWire::parseUrl(url).has_value()) << url;
}

TEST(HttpWireRequestTest, IsOneGetWithTheGivenHeaders)
{
    const auto url = HttpWire::parseUrl("http://127.0.0.1:8080/Status_cfg.xml");
    ASSERT_TRUE(url);
    EXPECT_EQ(HttpWire::request(*url, {{"Accept", "*/*"}, {"User-Agent", "X"}}),
              QByteArray("GET /Status_cfg.xml HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nAccept: */*\r\n"
                         "User-Agent: X\r\n\r\n"));
}

// Feeds an answer in pieces of the given size, then reports the end of the connection.
ResponseReader readInPieces(const QByteArray &answer, int piece, qint64 cap = 1024)
{
    ResponseReader reader(cap, 512);
    // Stops as soon as the reader leaves NeedMore, so bytes after a complete answer are seen only
    // if they share a piece with its end. The last piece may be shorter: 10 bytes in pieces of 3
    // go in as 3, 3, 3 and 1.
    for (int at = 0; at < answer.size() && reader.state() == ResponseReader::State::NeedMore;
         at += piece)
        reader.feed(answer.constData() + at, std::min<qint64>(piece, answer.size() - at));
    // Called even when the reader is already Done, which must then stay Done. For a body without
    // length or chunks the close completes the answer; for one shorter than its Content-Length it
    // is the error.
    reader.finish();
    return reader;
}

TEST(HttpWireReaderTest, ReadsEveryWayABodyCanBeDelimited)
{
    struct Case
    {
        const char *name;
        QByteArray answer;
        int status;
        QByteArray body;
    };
    // The EXTRA bytes prove that a length was really found: had the folded Content-Length been
    // missed, the body would run to the close and read "okEXTRA". Likewise, a length of 5 taken
    // from the line folded onto a skipped one would conflict with the 2 that follows.
    const Case cases[] = {
        {"until close, HTTP/1.0", "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n<a>1</a>\n",
         200, "<a>1</a>\n"},
        {"content length, extra bytes ignored",
         "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nabcdEXTRA", 200, "abcd"},
        {"chunked with extension and trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=1\r\nabc\r\n2\r\nde\r\n0\r\nT: "
         "1\r\n\r\n",
         200, "abcde"},
        {"interim answer skipped",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 200, "ok"},
        {"bare LF line ends", "HTTP/1.0 200 OK\nServer: tiny\n\nbody", 200, "body"},
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", 204, ""},
        {"error status with body", "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!", 404,
         "no!"},
        {"header lines without a colon skipped",
         "HTTP/1.1 200 OK\r\nServer tiny\r\n: no name\r\nContent-Length: 2\r\n\r\nokEXTRA", 200,
         "ok"},
        {"folded lines joined to the field before",
         "HTTP/1.1 200 OK\r\nX-Long: a\r\n b\r\n\tc\r\nContent-Length:\r\n 2\r\n\r\nokEXTRA", 200,
         "ok"},
        {"folded line after a skipped line ignored",
         "HTTP/1.1 200 OK\r\nno colon\r\n Content-Length: 5\r\nContent-Length: 2\r\n\r\nokEXTRA",
         200, "ok"},
        {"chunked as the last of several codings",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 200,
         "abc"},
        {"codings over two fields, chunked last",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: "
         "Chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n",
         200, "ab"},
        {"chunked not last: until close, length ignored",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\nContent-Length: "
         "1\r\n\r\n2\r\nab\r\n",
         200, "2\r\nab\r\n"},
    };
    for (const Case &c : cases) {
        // Pieces of 1 split every line end and chunk size, 3 cuts at shifting places, and 4096
        // delivers each whole answer in one feed.
        for (int piece : {1, 3, 4096}) {
            const ResponseReader reader = readInPieces(c.answer, piece);
            EXPECT_EQ(reader.state(), ResponseReader::State::Done) << c.name << " piece " << piece;
            EXPECT_EQ(reader.status(), c.status) << c.name;
            EXPECT_EQ(reader.body(), c.body) << c.name << " piece " << piece;
        }
    }
}

TEST(HttpWireReaderTest, TurnsAwayBrokenAndOversizedAnswers)
{
    struct Case
    {
        const char *name;
        QByteArray answer;
        // True only when the body passes the cap. An overlong head is an error too, but does not
        // count as a body that is too large.
        bool tooLarge;
    };
    // The cap is 1024 bytes. A Content-Length of 5000 and a chunk size of fffffff are refused on
    // the announcement alone, as no body bytes follow them; the body without a length fails at its
    // 1025th byte.
    const Case cases[] = {
        {"not HTTP", "<Status><CUR_PST>05</CUR_PST></Status>\r\n\r\n", false},
        {"closed before the head ended", "HTTP/1.1 200 OK\r\nContent-", false},
        {"closed before the length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", false},
        {"closed inside a chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab",
         false},
        {"bad chunk size",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n0\r\n\r\n", false},
        {"conflicting lengths",
         "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", false},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nab", false},
        {"bad status", "HTTP/1.1 2x0 OK\r\n\r\n", false},
        {"no status code", "HTTP/1.1\r\nContent-Length: 0\r\n\r\n", false},
        {"status line folded", "HTTP/1.1\r\n 200 OK\r\nContent-Length: 0\r\n\r\n", false},
        {"huge head", "HTTP/1.1 200 OK\r\nX: " + QByteArray(2000, 'a') + "\r\n\r\n", false},
        {"length beyond the cap", "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n", true},
        {"body beyond the cap", "HTTP/1.0 200 OK\r\n\r\n" + QByteArray(1025, 'x'), true},
        {"chunk beyond the cap", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nfffffff\r\n",
         true},
    };
    for (const Case &c : cases) {
        const ResponseReader reader = readInPieces(c.answer, 7);
        EXPECT_EQ(reader.state(), ResponseReader::State::Error) << c.name;
        EXPECT_EQ(reader.bodyTooLarge(), c.tooLarge) << c.name;
        // Even a refused answer may not leave more than the cap in memory.
        EXPECT_LE(reader.body().size(), 1024) << c.name;
    }
}

TEST(HttpWireReaderTest, CollectsTheCookiesOfTheFinalAnswer)
{
    // Field names match in either case, and the cookies keep their order of arrival. The folded
    // third one is joined with a single blank, giving "c=3; Path=/".
    const ResponseReader reader = readInPieces("HTTP/1.1 200 OK\r\nSet-Cookie: a=1; Path=/\r\n"
                                               "set-cookie: b=2\r\nSet-Cookie: c=3;\r\n Path=/\r\n"
                                               "Content-Length: 0\r\n\r\n",
                                               5);
    EXPECT_EQ(reader.setCookies(), (QList<QByteArray>{"a=1; Path=/", "b=2", "c=3; Path=/"}));
}

} // namespace
