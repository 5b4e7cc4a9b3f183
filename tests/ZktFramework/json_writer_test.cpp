/*
 * Pins the exact text WriteJson produces from JsonCpp values through a writer made by
 * CreateJsonWriter: one line without spaces, members in name order, and fixed forms for numbers
 * and non-ASCII text.
 */
#include "ZktFramework/json_writer.h"

#include <gtest/gtest.h>

namespace {

using ZKT8::Framework::CreateJsonWriter;
using ZKT8::Framework::WriteJson;

class JsonWriterTest : public ::testing::Test {
 protected:
  std::string Write(const Json::Value& value) { return WriteJson(writer, value); }

  // One writer serves all the calls of a test, so these tests also cover its reuse.
  std::unique_ptr<Json::StreamWriter> writer = CreateJsonWriter();
};

TEST_F(JsonWriterTest, WritesOneCompactLineWithSortedMembers) {
  Json::Value object;
  object["b"] = 1;
  object["a"] = "x";
  object["B"] = true;
  // Names sort by byte value, which puts "B" (0x42) before "a" (0x61).
  EXPECT_EQ(Write(object), "{\"B\":true,\"a\":\"x\",\"b\":1}");

  Json::Value array(Json::arrayValue);
  array.append(1);
  array.append(2);
  EXPECT_EQ(Write(array), "[1,2]");
  EXPECT_EQ(Write(Json::Value(Json::objectValue)), "{}");
  EXPECT_EQ(Write(Json::Value(Json::arrayValue)), "[]");
  EXPECT_EQ(Write(Json::Value()), "null");
}

TEST_F(JsonWriterTest, NumbersAndTexts) {
  const struct {
    Json::Value value;
    const char* text;
  } cases[] = {
      {Json::Value(54.0), "54.0"},
      {Json::Value(0.25), "0.25"},
      {Json::Value(-3.0), "-3.0"},
      {Json::Value(0.1), "0.10000000000000001"},
      {Json::Value(1e21), "1e+21"},
      {Json::Value(93), "93"},
      {Json::Value("Stra\xc3\x9f"
                   "e \"1\""),
       "\"Stra\\u00dfe \\\"1\\\"\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Write(c.value), c.text);
  }
}

TEST_F(JsonWriterTest, PlateEventPayload) {
  Json::Value hypothesis;
  hypothesis["TimeBest"] = "20221004T123456.789000";
  // Appending to a null value turns it into an array.
  hypothesis["PlateRectangle"].append(0.25);
  hypothesis["PlateRectangle"].append(0.5);
  hypothesis["PlateRectangle"].append(0.375);
  hypothesis["PlateRectangle"].append(0.5625);
  hypothesis["PlateFull"] = "BAB123";
  hypothesis["PlateCountry"] = "Germany";
  hypothesis["OCRQuality"] = 93;
  Json::Value payload;
  payload["TimeEnd"] = "20221004T123456.789000";
  payload["TimeBegin"] = "20221004T123455.100000";
  payload["Hypotheses"].append(hypothesis);
  payload["Direction"] = 1;
  EXPECT_EQ(Write(payload),
            "{\"Direction\":1,\"Hypotheses\":[{\"OCRQuality\":93,\"PlateCountry\":\"Germany\",\"PlateFull\":"
            "\"BAB123\",\"PlateRectangle\":[0.25,0.5,0.375,0.5625],\"TimeBest\":\"20221004T123456.789000\"}],"
            "\"TimeBegin\":\"20221004T123455.100000\",\"TimeEnd\":\"20221004T123456.789000\"}");
}

}  // namespace
