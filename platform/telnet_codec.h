// Telnet on the caller's socket, by libtelnet. What the caller sends becomes
// plain bytes: negotiation and subnegotiation taken out, IAC IAC as 0xFF, CR
// NUL and CR LF as CR. What the door sends gets each 0xFF doubled. The door
// negotiates nothing (the BBS has done that), and ignores what it is offered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct telnet_t;
union telnet_event_t;

class TelnetCodec {
 public:
  TelnetCodec();
  ~TelnetCodec();
  TelnetCodec(const TelnetCodec&) = delete;
  TelnetCodec& operator=(const TelnetCodec&) = delete;

  // Bytes from the socket in, the caller's bytes appended to `data`. A
  // command cut between two reads is finished by the next.
  void decode(const uint8_t* bytes, size_t count, std::vector<uint8_t>& data);
  // The door's bytes in, what goes on the socket appended to `wire`.
  void encode(const uint8_t* bytes, size_t count, std::string& wire);

 private:
  static void onEvent(telnet_t* telnet, telnet_event_t* event, void* codec);
  void received(const char* bytes, size_t count);

  telnet_t* telnet_;
  std::vector<uint8_t>* data_ = nullptr;
  std::string* wire_ = nullptr;
  bool afterCarriageReturn_ = false;
};
