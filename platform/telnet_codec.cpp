#include "platform/telnet_codec.h"

#include <libtelnet.h>

namespace {
constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kNul = '\0';
}  // namespace

// Proxy mode: libtelnet reports negotiation without answering it.
TelnetCodec::TelnetCodec() : telnet_(telnet_init(nullptr, onEvent, TELNET_FLAG_PROXY, this)) {}

TelnetCodec::~TelnetCodec() {
  if (telnet_) telnet_free(telnet_);
}

void TelnetCodec::onEvent(telnet_t*, telnet_event_t* event, void* codec) {
  TelnetCodec& self = *static_cast<TelnetCodec*>(codec);
  switch (event->type) {
    case TELNET_EV_DATA:
      self.received(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_SEND:
      // Only what the door sends goes out; nothing is ever answered.
      if (self.wire_) self.wire_->append(event->data.buffer, event->data.size);
      break;
    default:
      break;  // negotiation, subnegotiation, commands, warnings: ignored
  }
}

void TelnetCodec::received(const char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    char byte = bytes[i];
    // A telnet line end is CR LF, and a bare CR is sent as CR NUL: either
    // way the door gets the CR alone.
    bool foldedIntoCr = afterCarriageReturn_ && (byte == kLineFeed || byte == kNul);
    afterCarriageReturn_ = byte == kCarriageReturn;
    if (!foldedIntoCr) data_->push_back(static_cast<uint8_t>(byte));
  }
}

void TelnetCodec::decode(const uint8_t* bytes, size_t count, std::vector<uint8_t>& data) {
  if (!telnet_ || count == 0) return;
  data_ = &data;
  telnet_recv(telnet_, reinterpret_cast<const char*>(bytes), count);
  data_ = nullptr;
}

void TelnetCodec::encode(const uint8_t* bytes, size_t count, std::string& wire) {
  if (!telnet_ || count == 0) return;
  wire_ = &wire;
  telnet_send(telnet_, reinterpret_cast<const char*>(bytes), count);
  wire_ = nullptr;
}
