#include "pc/midi_parser.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Case {
  const char* name;
  std::vector<uint8_t> bytes;
  std::vector<MidiMessage> expected;
};

std::vector<MidiMessage> parse(MidiParser& parser, const std::vector<uint8_t>& bytes) {
  std::vector<MidiMessage> out;
  for (uint8_t b : bytes)
    if (MidiMessage m; midi_parse(parser, b, m)) out.push_back(m);
  return out;
}

std::string show(const std::vector<MidiMessage>& messages) {
  std::string s;
  char text[16];
  for (const MidiMessage& m : messages) {
    std::snprintf(text, sizeof text, "%02X %02X %02X; ", m.status, m.data1, m.data2);
    s += text;
  }
  return s;
}

TEST(MidiParser, CutsTheStreamIntoChannelMessages) {
  const Case cases[] = {
      {"note on", {0x90, 60, 100}, {{0x90, 60, 100}}},
      {"running status repeats the note on", {0x91, 60, 100, 64, 90, 60, 0},
       {{0x91, 60, 100}, {0x91, 64, 90}, {0x91, 60, 0}}},
      {"velocity 0 is passed on as it came", {0x90, 60, 0}, {{0x90, 60, 0}}},
      {"note off", {0x85, 60, 64}, {{0x85, 60, 64}}},
      {"program change has one data byte", {0xC3, 40, 41}, {{0xC3, 40, 0}, {0xC3, 41, 0}}},
      {"channel pressure has one data byte", {0xD2, 77}, {{0xD2, 77, 0}}},
      {"controller", {0xB4, 7, 101, 123, 0}, {{0xB4, 7, 101}, {0xB4, 123, 0}}},
      {"pitch bend, low then high", {0xE8, 0x70, 0x3F}, {{0xE8, 0x70, 0x3F}}},
      {"polyphonic pressure", {0xA1, 60, 5}, {{0xA1, 60, 5}}},
      {"real-time bytes inside a message change nothing", {0x90, 0xF8, 60, 0xFE, 100, 0xFA, 62, 0xFF, 90},
       {{0x90, 60, 100}, {0x90, 62, 90}}},
      {"a new status abandons a short message", {0x90, 60, 0xB0, 7, 127}, {{0xB0, 7, 127}}},
      {"data before any status is dropped", {60, 100, 0x90, 61, 100}, {{0x90, 61, 100}}},
      {"system exclusive is skipped whole", {0xF0, 0x41, 0x10, 0x42, 0x12, 0xF7, 0x90, 60, 100},
       {{0x90, 60, 100}}},
      {"real time inside system exclusive", {0xF0, 0x7E, 0xF8, 0x7F, 0xF7, 0xC0, 5}, {{0xC0, 5, 0}}},
      {"system exclusive ends running status", {0x90, 60, 100, 0xF0, 1, 2, 0xF7, 61, 100},
       {{0x90, 60, 100}}},
      {"an unterminated exclusive ends at the next status", {0xF0, 1, 2, 0x90, 60, 100},
       {{0x90, 60, 100}}},
      {"song position's data are not notes", {0xF2, 10, 20, 0x90, 60, 100}, {{0x90, 60, 100}}},
      {"system common ends running status", {0x90, 60, 100, 0xF3, 5, 61, 100, 0xF6, 62, 100},
       {{0x90, 60, 100}}},
      {"a lone end of exclusive", {0xF7, 60, 100}, {}},
  };
  for (const Case& c : cases) {
    MidiParser parser;
    const auto got = parse(parser, c.bytes);
    EXPECT_TRUE(got == c.expected) << c.name << ": got " << show(got) << " expected " << show(c.expected);
  }
}

TEST(MidiParser, ResetForgetsRunningStatusAndAHalfMessage) {
  MidiParser parser;
  parse(parser, {0x90, 60});
  midi_parser_reset(parser);
  EXPECT_TRUE(parse(parser, {100, 61, 100}).empty());
  EXPECT_EQ(parse(parser, {0x90, 61, 100}).size(), 1u);
}

}  // namespace
