/*
 * Turns the XML text of a model into a NetworkParam, or throws std::runtime_error with a message
 * that starts "Synet model text: ". ParseModelText first lets NestingWalk measure the raw
 * characters, because the recursive XML parser may only run once the depth is known to be bounded.
 * It then builds a property tree, takes name and format from the root, and fills one LayerParam
 * per layer element in document order. The small readers below share one convention: an absent
 * attribute leaves the target's default in place, while a malformed one ends the whole parse
 * through Fail.
 */
#include "ModelText.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>

namespace Synet {
namespace {
using Tree = boost::property_tree::ptree;

[[noreturn]] void Fail(const String& what) { throw std::runtime_error("Synet model text: " + what); }

// The XML parser descends once per element level, and so do the tree it builds and that tree's
// destruction: a deeply nested text would overflow the stack. A model has four levels.
constexpr size_t kMaxNesting = 64;

// The terminating '\0' is not a blank, so loops over this test stop at the end of the text. The
// same holds for the two name tests below.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsNameChar(char c) { return c != '\0' && !IsSpace(c) && c != '/' && c != '>' && c != '?'; }
bool IsAttributeNameChar(char c) {
  return c != '\0' && !IsSpace(c) && c != '/' && c != '<' && c != '>' && c != '=' && c != '?' && c != '!';
}

// Walks the text as the XML parser does and tells whether its elements nest at most `limit` deep.
// Where the parser would refuse the text the walk ends, and the depth met so far decides: the parser
// stops there too.
class NestingWalk {
 public:
  // Keeps a pointer into the text, not a copy, so the string must outlive the walk and stay
  // unchanged.
  explicit NestingWalk(const String& text) : _text(text.c_str()) {}

  // Moves _text forward as it goes, so one object answers one call. With limit 1, "<a><b/></a>"
  // passes, since <b/> opens nothing, while "<a><b>" fails at <b>, where depth becomes 2. Refused
  // text gives true, because reporting the syntax error is left to the parser.
  bool Within(size_t limit) {
    // Steps over a UTF-8 byte order mark, which would otherwise fail the '<' test at depth 0. The
    // casts matter where char is signed, as 0xEF would then compare as a negative number. A
    // shorter text fails at its terminator before later bytes are read.
    if (static_cast<unsigned char>(_text[0]) == 0xEF && static_cast<unsigned char>(_text[1]) == 0xBB &&
        static_cast<unsigned char>(_text[2]) == 0xBF)
      _text += 3;
    size_t depth = 0;
    for (;;) {
      if (depth == 0) SkipSpace();
      if (*_text == '\0') return true;
      if (*_text != '<') {
        if (depth == 0) return true;  // the parser expects '<' outside the elements
        while (*_text != '\0' && *_text != '<') ++_text;
        continue;
      }
      // Every branch below starts with _text just after the '<'.
      ++_text;
      if (*_text == '/') {
        // The depth test comes first so that the unsigned counter cannot drop below zero. Closing
        // names are not matched with opening ones; only the count matters here.
        if (depth == 0 || !SkipClosingTag()) return true;
        --depth;
      } else if (*_text == '?' || *_text == '!') {
        if (!SkipMarkup()) return true;
      } else {
        bool opens = false;
        if (!SkipStartTag(opens)) return true;
        if (opens && ++depth > limit) return false;
      }
    }
  }

 private:
  void SkipSpace() {
    while (IsSpace(*_text)) ++_text;
  }

  // Leaves _text where it was when the end mark is missing.
  bool SkipPast(const char* end) {
    const char* found = std::strstr(_text, end);
    if (!found) return false;
    _text = found + std::strlen(end);
    return true;
  }

  // After "</": the name, blanks and '>'.
  bool SkipClosingTag() {
    ++_text;
    while (IsNameChar(*_text)) ++_text;
    SkipSpace();
    if (*_text != '>') return false;
    ++_text;
    return true;
  }

  // After '<' of "<?", "<!--", "<![CDATA[", "<!DOCTYPE " or another "<!".
  bool SkipMarkup() {
    if (*_text == '?') {
      ++_text;
      return SkipPast("?>");
    }
    if (std::strncmp(_text, "!--", 3) == 0) {
      // The opening dashes are passed before the search, so that "<!-->" does not count as a
      // complete comment by using them twice.
      _text += 3;
      return SkipPast("-->");
    }
    if (std::strncmp(_text, "![CDATA[", 8) == 0) return SkipPast("]]>");
    if (std::strncmp(_text, "!DOCTYPE", 8) == 0 && IsSpace(_text[8])) {
      // A '>' inside square brackets does not end the declaration. In "[a[b]>]>" the count runs 1,
      // 2, 1, ignores the first '>', reaches 0 at the last ']', and the final '>' ends the loop.
      for (_text += 9; *_text != '>'; ++_text) {
        if (*_text == '\0') return false;
        if (*_text != '[') continue;
        for (size_t brackets = 1; brackets > 0;) {
          ++_text;
          if (*_text == '\0') return false;
          if (*_text == '[') ++brackets;
          if (*_text == ']') --brackets;
        }
      }
      ++_text;
      return true;
    }
    return SkipPast(">");
  }

  // After '<' of an element: its name, its attributes and either '>' (opens) or "/>".
  bool SkipStartTag(bool& opens) {
    const char* name = _text;
    while (IsNameChar(*_text)) ++_text;
    if (_text == name) return false;
    SkipSpace();
    while (IsAttributeNameChar(*_text)) {
      while (IsAttributeNameChar(*_text)) ++_text;
      SkipSpace();
      if (*_text != '=') return false;
      ++_text;
      SkipSpace();
      const char quote = *_text;
      if (quote != '"' && quote != '\'') return false;
      // Jumping to the matching quote keeps any '>', '/' or '<' inside the value from being taken
      // for markup, so a="x>y" does not close the tag early.
      const char* end = std::strchr(_text + 1, quote);
      if (!end) return false;
      _text = end + 1;
      SkipSpace();
    }
    if (*_text == '>') {
      ++_text;
      opens = true;
      return true;
    }
    if (_text[0] == '/' && _text[1] == '>') {
      _text += 2;
      opens = false;
      return true;
    }
    return false;
  }

  const char* _text;
};

// Splits on blanks and converts each item on its own stream. The eof test demands that the whole
// item is used: for integers "3 4" gives two values, while "3x" or "1.5" fails. Blank text gives
// an empty list, not an error.
template <class V>
std::vector<V> ParseList(const String& text, const String& what) {
  std::istringstream stream(text);
  std::vector<V> values;
  String item;
  while (stream >> item) {
    std::istringstream one(item);
    V value{};
    if (!(one >> value) || !one.eof()) Fail(String("bad value '").append(item).append("' in ").append(what));
    values.push_back(value);
  }
  return values;
}

// The attributes of an element, when it has any.
const Tree* Attributes(const Tree& element) {
  auto it = element.find("<xmlattr>");
  return it == element.not_found() ? nullptr : &it->second;
}

bool Has(const Tree& element, const char* name) {
  const Tree* attrs = Attributes(element);
  return attrs && attrs->find(name) != attrs->not_found();
}

// The fallback stands in only for an absent attribute; one that is present but empty comes back
// empty.
String Text(const Tree& element, const char* name, const String& fallback = String()) {
  const Tree* attrs = Attributes(element);
  if (!attrs) return fallback;
  auto it = attrs->find(name);
  return it == attrs->not_found() ? fallback : it->second.data();
}

// Going through ParseList means that an empty attribute (no values) and "1 2" (two values) are
// both refused.
template <class V>
void Read(const Tree& element, const char* name, V& value) {
  if (!Has(element, name)) return;
  std::vector<V> values = ParseList<V>(Text(element, name), name);
  if (values.size() != 1) Fail(String("one value expected in ") + name);
  value = values[0];
}

// Overload resolution prefers this non-template form for bool. The text must match exactly, so
// surrounding blanks are refused too.
void Read(const Tree& element, const char* name, bool& value) {
  if (!Has(element, name)) return;
  String text = Text(element, name);
  if (text == "1" || text == "true")
    value = true;
  else if (text == "0" || text == "false")
    value = false;
  else
    Fail(String("bad flag in ") + name);
}

// A present attribute replaces the whole list, even with an empty one. Parsing finishes before the
// assignment, so a bad item leaves the old list untouched.
template <class V>
void ReadList(const Tree& element, const char* name, std::vector<V>& value) {
  if (Has(element, name)) value = ParseList<V>(Text(element, name), name);
}

TensorFormat ReadFormat(const Tree& element, TensorFormat fallback) {
  if (!Has(element, "format")) return fallback;
  TensorFormat format = TensorFormatFromString(Text(element, "format"));
  if (format == TensorFormatUnknown) Fail("unknown format '" + Text(element, "format") + "'");
  return format;
}

const Tree* Child(const Tree& element, const char* name) {
  auto it = element.find(name);
  return it == element.not_found() ? nullptr : &it->second;
}

// The layer's name must be set beforehand, as the error for an unknown element quotes it. Weights
// and input shapes accumulate in document order, whereas a repeated parameter element writes over
// the same fields.
void ReadLayerParams(const Tree& element, LayerParam& layer, TensorFormat networkFormat) {
  for (const auto& child : element) {
    const String& tag = child.first;
    const Tree& node = child.second;
    // The tree stores attributes and XML comments as children too; without this test they would be
    // refused as unknown elements.
    if (tag == "<xmlattr>" || tag == "<xmlcomment>") continue;
    if (tag == "weight") {
      WeightParam weight;
      ReadList(node, "dim", weight.dim());
      Read(node, "offset", weight.offset());
      layer.weight().push_back(weight);
    } else if (tag == "input") {
      for (const auto& shapeNode : node) {
        if (shapeNode.first != "shape") continue;
        ShapeParam shape;
        ReadList(shapeNode.second, "dim", shape.dim());
        // A shape without its own format takes the network's.
        shape.format() = ReadFormat(shapeNode.second, networkFormat);
        layer.input().shape().push_back(shape);
      }
    } else if (tag == "convolution") {
      ConvolutionParam& p = layer.convolution();
      Read(node, "outputNum", p.outputNum());
      ReadList(node, "kernel", p.kernel());
      ReadList(node, "stride", p.stride());
      ReadList(node, "dilation", p.dilation());
      ReadList(node, "pad", p.pad());
      Read(node, "group", p.group());
      Read(node, "biasTerm", p.biasTerm());
    } else if (tag == "batchNorm")
      Read(node, "eps", layer.batchNorm().eps());
    else if (tag == "relu")
      Read(node, "negativeSlope", layer.relu().negativeSlope());
    else if (tag == "pooling") {
      PoolingParam& p = layer.pooling();
      // An absent method sets max explicitly, whatever the parameter's default is. The eltwise
      // operation below does the same with sum.
      String method = Text(node, "method", "max");
      if (method == "max")
        p.method() = PoolingMethodTypeMax;
      else if (method == "average")
        p.method() = PoolingMethodTypeAverage;
      else
        Fail("unknown pooling method '" + method + "'");
      ReadList(node, "kernel", p.kernel());
      ReadList(node, "stride", p.stride());
      ReadList(node, "pad", p.pad());
      Read(node, "globalPooling", p.globalPooling());
      Read(node, "excludePad", p.excludePad());
      Read(node, "ceilMode", p.ceilMode());
    } else if (tag == "innerProduct") {
      Read(node, "outputNum", layer.innerProduct().outputNum());
      Read(node, "biasTerm", layer.innerProduct().biasTerm());
    } else if (tag == "softmax")
      Read(node, "axis", layer.softmax().axis());
    else if (tag == "concat")
      Read(node, "axis", layer.concat().axis());
    else if (tag == "flatten") {
      Read(node, "axis", layer.flatten().axis());
      Read(node, "endAxis", layer.flatten().endAxis());
    } else if (tag == "reshape")
      ReadList(node, "shape", layer.reshape().shape());
    else if (tag == "permute")
      ReadList(node, "order", layer.permute().order());
    else if (tag == "eltwise") {
      String operation = Text(node, "operation", "sum");
      EltwiseParam& p = layer.eltwise();
      if (operation == "sum")
        p.operation() = EltwiseOperationTypeSum;
      else if (operation == "product")
        p.operation() = EltwiseOperationTypeProduct;
      else if (operation == "max")
        p.operation() = EltwiseOperationTypeMax;
      else if (operation == "min")
        p.operation() = EltwiseOperationTypeMin;
      else
        Fail("unknown eltwise operation '" + operation + "'");
      ReadList(node, "coefficients", p.coefficients());
    } else if (tag == "detectionOutput") {
      DetectionOutputParam& p = layer.detectionOutput();
      Read(node, "numClasses", p.numClasses());
      Read(node, "shareLocation", p.shareLocation());
      Read(node, "backgroundLabelId", p.backgroundLabelId());
      Read(node, "nmsThreshold", p.nmsThreshold());
      Read(node, "topK", p.topK());
      Read(node, "keepTopK", p.keepTopK());
      Read(node, "confidenceThreshold", p.confidenceThreshold());
      Read(node, "varianceEncodedInTarget", p.varianceEncodedInTarget());
    } else
      Fail("unknown element <" + tag + "> in layer '" + layer.name() + "'");
  }
}
}  // namespace

NetworkParam ParseModelText(const String& text) {
  // Must precede read_xml, since the depth limit protects both the parser's recursion and the
  // later destruction of the tree.
  if (!NestingWalk(text).Within(kMaxNesting))
    Fail("elements nested deeper than " + std::to_string(kMaxNesting) + " levels");
  Tree document;
  try {
    std::istringstream stream(text);
    boost::property_tree::read_xml(stream, document);
  } catch (const boost::property_tree::ptree_error& error) {
    Fail(error.what());
  }
  const Tree* root = Child(document, "network");
  if (!root) Fail("no <network> element");

  NetworkParam network;
  network.name() = Text(*root, "name");
  // Read before the loop because the layers' shapes fall back on it.
  network.format() = ReadFormat(*root, TensorFormatNchw);
  for (const auto& child : *root) {
    const String& tag = child.first;
    const Tree& node = child.second;
    if (tag == "layer") {
      LayerParam layer;
      layer.name() = Text(node, "name");
      String type = Text(node, "type");
      layer.type() = LayerTypeFromString(type);
      if (layer.type() == LayerTypeUnknown) Fail("unknown layer type '" + type + "' of layer '" + layer.name() + "'");
      // Names are separated by blanks, so src="a b" means two inputs, and a name cannot contain a
      // blank. An absent attribute gives an empty list.
      layer.src() = ParseList<String>(Text(node, "src"), "src");
      layer.dst() = ParseList<String>(Text(node, "dst"), "dst");
      ReadLayerParams(node, layer, network.format());
      network.layers().push_back(layer);
    } else if (tag == "output") {
      String name = Text(node, "name");
      if (name.empty()) Fail("<output> without a name");
      network.dst().push_back(name);
    } else if (tag != "<xmlattr>" && tag != "<xmlcomment>")
      Fail("unknown element <" + tag + ">");
  }
  // Reached also by an empty <network/>, or by one that holds only outputs.
  if (network.layers().empty()) Fail("no layers");
  return network;
}
}  // namespace Synet
