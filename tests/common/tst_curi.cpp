#include <QTest>

#include "common/curi.h"

using Common::cURI;

class TestUri final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parts_data();
    void parts();
    void userInformation_data();
    void userInformation();
    void newObjectIsEmpty();
    void emptyAssignmentKeepsParts();
    void reassignmentReplacesEveryPart();
    void defaultPorts();
    void webAddress_data();
    void webAddress();
};

void TestUri::parts_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("resource");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("fullResource");

    auto row = [](const char* name, const char* address, const char* protocol, const char* host, int port,
                   const char* resource, const char* query, const char* full) {
        QTest::newRow(name) << QString::fromUtf8(address) << QString::fromUtf8(protocol) << QString::fromUtf8(host)
                            << port << QString::fromUtf8(resource) << QString::fromUtf8(query)
                            << QString::fromUtf8(full);
    };
    row("everything", "http://example.com:8080/dir/page.html?a=1&b=2", "http", "example.com", 8080, "/dir/page.html",
        "a=1&b=2", "/dir/page.html?a=1&b=2");
    row("bare host", "example.com", "http", "example.com", 80, "/", "", "/");
    row("https", "https://example.com", "https", "example.com", 443, "/", "", "/");
    row("ftp", "ftp://files.example.com/pub", "ftp", "files.example.com", 21, "/pub", "", "/pub");
    row("backslashes", "http:\\\\example.com\\a\\b", "http", "example.com", 80, "/a/b", "", "/a/b");
    row("port not numeric", "http://example.com:abc/", "http", "example.com", 80, "/", "", "/");
    row("capital scheme", "HTTP://example.com", "HTTP", "example.com", 0, "/", "", "/");
    row("empty query", "http://example.com/a?", "http", "example.com", 80, "/a", "", "/a");
    row("scheme-like host", "localhost:8080/a", "localhost", "8080", 0, "/a", "", "/a");
    row("host with port, no scheme", "example.com:8080/a", "http", "example.com", 8080, "/a", "", "/a");
    row("mailto", "mailto:someone", "mailto", "someone", 0, "/", "", "/");
    row("path without scheme", "www.example.com/x/y?q", "http", "www.example.com", 80, "/x/y", "q", "/x/y?q");
    row("scheme only", "http://", "http", "", 80, "/", "", "/");
    row("query without path", "http://example.com?x=1", "http", "example.com?x=1", 80, "/", "", "/");
    row("second question mark", "http://h.org/p?a=1?b", "http", "h.org", 80, "/p", "a=1?b", "/p?a=1?b");
    row("high port", "http://h.org:65000/", "http", "h.org", 65000, "/", "", "/");
    row("port out of range", "http://h.org:99999/", "http", "h.org", 80, "/", "", "/");
    row("leading colon", ":8080/a", "", "8080", 0, "/a", "", "/a");
}

void TestUri::parts()
{
    QFETCH(QString, address);
    cURI uri;
    uri.setURI(address);
    QVERIFY(uri.Initialized());
    QCOMPARE(uri.URI(), address);
    QTEST(uri.Protocol(), "protocol");
    QTEST(uri.Host(), "host");
    QTEST(uri.Port(), "port");
    QTEST(uri.Resource(), "resource");
    QTEST(uri.QueryString(), "query");
    QTEST(uri.FullResource(), "fullResource");
}

void TestUri::userInformation_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");

    QTest::newRow("name and password") << QStringLiteral("http://ann:s3cret@example.com/a") << QStringLiteral("ann")
                                       << QStringLiteral("s3cret") << QStringLiteral("example.com") << 80;
    QTest::newRow("name only") << QStringLiteral("http://ann@example.com:81/") << QStringLiteral("ann") << QString()
                               << QStringLiteral("example.com") << 81;
    QTest::newRow("colon in password") << QStringLiteral("ftp://u:p:q@h.net") << QStringLiteral("u")
                                       << QStringLiteral("p:q") << QStringLiteral("h.net") << 21;
    QTest::newRow("second at") << QStringLiteral("http://a@b@c.org") << QStringLiteral("a") << QString()
                               << QStringLiteral("b@c.org") << 80;
    QTest::newRow("no user information") << QStringLiteral("http://example.com") << QString() << QString()
                                         << QStringLiteral("example.com") << 80;
    QTest::newRow("at in the path only") << QStringLiteral("http://example.com/~me@home") << QString() << QString()
                                         << QStringLiteral("example.com") << 80;
}

void TestUri::userInformation()
{
    QFETCH(QString, address);
    cURI uri;
    uri.setURI(address);
    QTEST(uri.Username(), "username");
    QTEST(uri.Password(), "password");
    QTEST(uri.Host(), "host");
    QTEST(uri.Port(), "port");
}

void TestUri::newObjectIsEmpty()
{
    const cURI uri;
    QVERIFY(!uri.Initialized());
    QVERIFY(uri.URI().isEmpty());
    QVERIFY(uri.Protocol().isEmpty());
    QVERIFY(uri.Host().isEmpty());
    QCOMPARE(uri.Port(), 0);
}

void TestUri::emptyAssignmentKeepsParts()
{
    cURI uri;
    uri.setURI(QString());
    QVERIFY(!uri.Initialized());

    uri.setURI(QStringLiteral("https://user:pw@example.com:8443/p?q=1"));
    uri.setURI(QString());
    QVERIFY(uri.Initialized());
    QCOMPARE(uri.URI(), QStringLiteral("https://user:pw@example.com:8443/p?q=1"));
    QCOMPARE(uri.Host(), QStringLiteral("example.com"));
    QCOMPARE(uri.Port(), 8443);
    QCOMPARE(uri.Username(), QStringLiteral("user"));
    QCOMPARE(uri.QueryString(), QStringLiteral("q=1"));
}

void TestUri::reassignmentReplacesEveryPart()
{
    cURI uri;
    uri.setURI(QStringLiteral("https://user:pw@example.com:8443/p?q=1"));
    uri.setURI(QStringLiteral("other.org"));
    QCOMPARE(uri.Protocol(), QStringLiteral("http"));
    QCOMPARE(uri.Host(), QStringLiteral("other.org"));
    QCOMPARE(uri.Port(), 80);
    QCOMPARE(uri.Resource(), QStringLiteral("/"));
    QVERIFY(uri.QueryString().isEmpty());
    QVERIFY(uri.Username().isEmpty());
    QVERIFY(uri.Password().isEmpty());
}

void TestUri::defaultPorts()
{
    QCOMPARE(cURI::DefaultPortFor(QStringLiteral("telnet")), 23);
    QCOMPARE(cURI::DefaultPortFor(QStringLiteral("finger")), 79);
    QCOMPARE(cURI::DefaultPortFor(QStringLiteral("irc")), 6667);
    QCOMPARE(cURI::DefaultPortFor(QStringLiteral("Https")), 0);
    QCOMPARE(cURI::DefaultPortFor(QStringLiteral("gopher")), 0);
}

void TestUri::webAddress_data()
{
    QTest::addColumn<QString>("address");
    // A null text stands for "not a web address".
    QTest::addColumn<QString>("expected");

    auto web = [](const char* name, const char* address, const char* expected) {
        QTest::newRow(name) << QString::fromUtf8(address) << QString::fromUtf8(expected);
    };
    auto refused
        = [](const char* name, const char* address) { QTest::newRow(name) << QString::fromUtf8(address) << QString(); };
    web("host and path", "example.com/page", "http://example.com/page");
    web("address and port", "127.0.0.1:8080/p", "http://127.0.0.1:8080/p");
    web("host with port", "example.com:8080", "http://example.com:8080");
    web("user information", "ann@example.com:81/a", "http://ann@example.com:81/a");
    web("starts like the scheme", "httpbin.test/get", "http://httpbin.test/get");
    web("surrounding blanks", "  example.com/a \t", "http://example.com/a");
    web("http", "http://example.com/a?b=1", "http://example.com/a?b=1");
    web("capital https", "HTTPS://x.test", "HTTPS://x.test");
    web("mixed-case http", "hTtP://x.test/", "hTtP://x.test/");
    web("trimmed https", " https://x.test ", "https://x.test");
    refused("empty", "");
    refused("blank", "   ");
    refused("file", "file:///etc/passwd");
    refused("ftp", "ftp://x");
    refused("javascript", "javascript:alert(1)");
    refused("mailto", "mailto:a@b");
    refused("scheme-like host", "localhost:8080/a");
    refused("smb", "smb://host/share");
    refused("data", "data:text/html,<b>x</b>");
    refused("empty scheme", ":8080/a");
    refused("capital file", "FILE:///etc/passwd");
}

void TestUri::webAddress()
{
    QFETCH(QString, address);
    QFETCH(QString, expected);
    const std::optional<QString> result = Common::webAddress(address);
    QCOMPARE(result.has_value(), !expected.isNull());
    if (result)
        QCOMPARE(*result, expected);
}

QTEST_GUILESS_MAIN(TestUri)
#include "tst_curi.moc"
