// Feeds the telnet decoder what a server might send. Wherever the bytes are
// cut into blocks the result is the same, and data escaped for the line
// decodes back to itself.
#include <cstdint>
#include <cstdlib>

#include "components/serialport/net/Rfc2217.h"

namespace {

using namespace Rfc2217;

bool same(const Session::Output &a, const Session::Output &b)
{
    return a.data == b.data && a.reply == b.reply && a.answers == b.answers &&
           a.modemState == b.modemState && a.suspended == b.suspended;
}

Session agreed()
{
    Session s;
    s.start();
    Session::Output o;
    const char yes[] = {
        char(IAC),  char(DO),        Binary,    char(IAC),       char(WILL),
        Binary,     char(IAC),       char(DO),  SuppressGoAhead, char(IAC),
        char(WILL), SuppressGoAhead, char(IAC), char(DO),        char(ComPortOption)};
    s.feed(QByteArrayView(yes, sizeof yes), o);
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte says where the rest is cut in two.
    const QByteArrayView in(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    const qsizetype cut = in.isEmpty() ? 0 : data[0] % (in.size() + 1);

    Session whole;
    Session::Output one;
    whole.feed(in, one);
    Session pieces;
    Session::Output two;
    pieces.feed(in.first(cut), two);
    pieces.feed(in.sliced(cut), two);
    if (!same(one, two) || whole.settled() != pieces.settled())
        std::abort();

    Session line = agreed();
    Session::Output back;
    line.feed(escape(in, true), back);
    if (back.data != in || !back.reply.isEmpty() || !back.answers.isEmpty())
        std::abort();
    return 0;
}
