#include <httpserver/direct_write.h>

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>

#include <cstdint>

// The library's own switch, exported by its shared library, that its rate limits
// use to keep a buffered event from writing while it still wants to: enabling
// writes then records the wish, and the end of the last reason to hold them
// arms the socket if the wish stands. Each user holds with a bit of its own.
extern "C" {
void bufferevent_suspend_write_(struct bufferevent* bev, uint16_t what);
void bufferevent_unsuspend_write_(struct bufferevent* bev, uint16_t what);
}

namespace http {

namespace {
// Far above the library's own reasons.
constexpr uint16_t HOLD_FOR_DIRECT_WRITE = 0x8000;
} // namespace

void HoldWrites(bufferevent* bev) { bufferevent_suspend_write_(bev, HOLD_FOR_DIRECT_WRITE); }

bool WriteHeld(bufferevent* bev)
{
    const evutil_socket_t fd = bufferevent_getfd(bev);
    evbuffer* out = bufferevent_get_output(bev);
    if (fd < 0 || evbuffer_get_length(out) == 0) return false;
    // The buffered event keeps its output's front frozen against other writers.
    evbuffer_unfreeze(out, /*at_front=*/1);
    const int written = evbuffer_write(out, fd);
    evbuffer_freeze(out, /*at_front=*/1);
    return written > 0 && evbuffer_get_length(out) == 0;
}

void EndHold(bufferevent* bev, bool all_out)
{
    // Written in full: no wish to write is left, so the end of the hold arms
    // nothing, and the library learns of the write as from its own.
    if (all_out) bufferevent_disable(bev, EV_WRITE);
    bufferevent_unsuspend_write_(bev, HOLD_FOR_DIRECT_WRITE);
    if (all_out) bufferevent_trigger(bev, EV_WRITE, 0);
}

} // namespace http
