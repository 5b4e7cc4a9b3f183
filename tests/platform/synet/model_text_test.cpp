// Nesting of the model text: the XML parser recurses per level, so depth is limited before it runs.

#include "ModelText.h"
#include "Synet/Network.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

const std::string kSmallModel = R"(<layer type="Input" name="i" dst="x"><input><shape dim="1 1 2 2"/></input></layer>)"
                                R"(<layer type="Relu" name="r" src="x" dst="y"/>)";

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// `levels` elements inside <network>, each opened by `open`.
std::string nested(const std::string& open, int levels) { return "<network>" + repeat(open, levels); }

std::string parseError(const std::string& text) {
  try {
    Synet::ParseModelText(text);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "";
}

const std::string kTooDeep = "Synet model text: elements nested deeper than 64 levels";

TEST(SynetModelText, DeepNestingIsRefusedBeforeTheParserRuns) {
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"50,000 levels", nested("<a>", 50000) + repeat("</a>", 50000) + "</network>"},
      {"50,000 levels left open", nested("<a>", 50000)},
      {"closed after the limit", nested("<a>", 64) + "</a>"},
      {"a '>' and '/>' inside attribute values", nested(R"(<a x="/>" y='>'>)", 100)},
      {"a byte order mark first", "\xEF\xBB\xBF" + nested("<a>", 100)},
      {"beside closed siblings", "<network>" + repeat("<b/><c></c><a>", 100)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseError(c.text), kTooDeep) << c.what;
    Synet::Network<float> net;
    EXPECT_FALSE(net.Load(c.text.data(), c.text.size(), nullptr, 0)) << c.what;
  }
}

TEST(SynetModelText, WhatDoesNotNestIsNotCounted) {
  // 64 levels in all pass the limit and fail for what they are.
  EXPECT_EQ(parseError(nested("<a>", 63)), "Synet model text: <unspecified file>(1): unexpected end of data");
  EXPECT_EQ(parseError("<network>" + repeat("<a></a><b/>", 1000) + "</network>"),
            "Synet model text: unknown element <a>");

  // Markup that holds '<a>' without opening an element.
  const std::string markup = repeat("<!-- <a> --><![CDATA[<a>]]><?pi <a>?><!DOCTYPE d [<!ENTITY e '<a>'>]>", 200);
  const std::string model = "<network>" + markup + kSmallModel + markup + "</network>";
  EXPECT_EQ(parseError(model), "");
  Synet::Network<float> net;
  EXPECT_TRUE(net.Load(model.data(), model.size(), nullptr, 0));
}

}  // namespace
