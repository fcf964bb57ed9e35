// Feeds arbitrary link addresses to the batch's address parser and checks what any address must give.

#include <cstddef>
#include <cstdint>

#include <QString>

#include "common/curi.h"
#include "fuzzsupport.h"

namespace {

struct Parts {
    QString uri, protocol, host, resource, fullResource, query, username, password;
    int port = 0;
    bool initialized = false;

    explicit Parts(const Common::cURI& uri)
        : uri(uri.URI())
        , protocol(uri.Protocol())
        , host(uri.Host())
        , resource(uri.Resource())
        , fullResource(uri.FullResource())
        , query(uri.QueryString())
        , username(uri.Username())
        , password(uri.Password())
        , port(uri.Port())
        , initialized(uri.Initialized())
    {
    }
    bool operator==(const Parts&) const = default;
};

void checkParts(const Parts& parts, const QString& address)
{
    FUZZ_CHECK(parts.initialized);
    FUZZ_CHECK(parts.uri == address);
    FUZZ_CHECK(parts.port >= 0 && parts.port <= 65535);
    // The resource is the path from its first slash on, or "/" for an address without one.
    FUZZ_CHECK(parts.resource.startsWith(QLatin1Char('/')));
    FUZZ_CHECK(!parts.resource.contains(QLatin1Char('?')));
    FUZZ_CHECK(!parts.resource.contains(QLatin1Char('\\')));
    FUZZ_CHECK(parts.fullResource
        == (parts.query.isEmpty() ? parts.resource : parts.resource + QLatin1Char('?') + parts.query));
    // The authority ends at the first slash and the host at its port's colon.
    for (const QChar c : { QLatin1Char('/'), QLatin1Char('\\'), QLatin1Char(':') })
        FUZZ_CHECK(!parts.host.contains(c));
    FUZZ_CHECK(!parts.username.contains(QLatin1Char(':')) && !parts.username.contains(QLatin1Char('@')));
    FUZZ_CHECK(!parts.password.contains(QLatin1Char('@')) && !parts.password.contains(QLatin1Char('/')));
    FUZZ_CHECK(parts.password.isEmpty() || address.contains(QLatin1Char('@')));
    // Text cut out of the address, never invented.
    const QString slashed = QString(address).replace(QLatin1Char('\\'), QLatin1Char('/'));
    FUZZ_CHECK(parts.protocol == QLatin1String("http") || slashed.startsWith(parts.protocol));
    for (const QString* part : { &parts.host, &parts.query, &parts.username, &parts.password })
        FUZZ_CHECK(slashed.contains(*part));
    FUZZ_CHECK(parts.resource == QLatin1String("/") || slashed.contains(parts.resource));
    const int wellKnown = Common::cURI::DefaultPortFor(parts.protocol);
    FUZZ_CHECK(parts.port != 0 || wellKnown == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Links reach the parser as lines of the database decoded from UTF-8.
    const QString address = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    Common::cURI fresh;
    fresh.setURI(address);
    if (address.isEmpty()) {
        FUZZ_CHECK(!fresh.Initialized() && fresh.URI().isEmpty());
        return 0;
    }
    const Parts parts(fresh);
    checkParts(parts, address);

    // One object is reused for every link of a run: no part of an earlier address may survive into the
    // next, and an empty assignment keeps the last one.
    Common::cURI reused;
    reused.setURI(QStringLiteral("ftp://someone:secret@files.example:2121/pub/x?y=1"));
    reused.setURI(address);
    FUZZ_CHECK(Parts(reused) == parts);
    reused.setURI(QString());
    FUZZ_CHECK(Parts(reused) == parts);
    return 0;
}
