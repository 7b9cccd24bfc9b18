// A picture read back with a real XML parser, and the few look-ups the tests
// of the pictures need.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace yieldsim::testing {

// The picture read back with a real XML parser, and the few look-ups the
// checks need.
class SvgDocument {
 public:
  explicit SvgDocument(const std::string& svg)
      : doc_(xmlReadMemory(svg.data(), static_cast<int>(svg.size()), "chart.svg", nullptr,
                           XML_PARSE_NONET),
             xmlFreeDoc) {}

  bool wellFormed() const { return doc_ != nullptr; }
  xmlNode* root() const { return xmlDocGetRootElement(doc_.get()); }

  xmlNode* byId(const std::string& id) const { return findId(root(), id); }

  static std::string name(const xmlNode* node) { return reinterpret_cast<const char*>(node->name); }

  static std::string attribute(xmlNode* node, const char* key) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(key));
    if (value == nullptr) return "";
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
  }

  static double number(xmlNode* node, const char* key) {
    return std::strtod(attribute(node, key).c_str(), nullptr);
  }

  static std::string content(xmlNode* node) {
    xmlChar* value = xmlNodeGetContent(node);
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
  }

  // Every element under `node` (itself included) of the given class, or of
  // the given element name when `cls` is empty, in document order.
  static std::vector<xmlNode*> all(xmlNode* node, const std::string& element,
                                   const std::string& cls = "") {
    std::vector<xmlNode*> found;
    collect(node, element, cls, found);
    return found;
  }

 private:
  static xmlNode* findId(xmlNode* node, const std::string& id) {
    for (xmlNode* n = node; n != nullptr; n = n->next) {
      if (n->type != XML_ELEMENT_NODE) continue;
      if (attribute(n, "id") == id) return n;
      if (xmlNode* inner = findId(n->children, id)) return inner;
    }
    return nullptr;
  }

  static void collect(xmlNode* node, const std::string& element, const std::string& cls,
                      std::vector<xmlNode*>& found) {
    if (node->type == XML_ELEMENT_NODE && name(node) == element &&
        (cls.empty() || attribute(node, "class") == cls)) {
      found.push_back(node);
    }
    for (xmlNode* n = node->children; n != nullptr; n = n->next) collect(n, element, cls, found);
  }

  std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> doc_;
};

}  // namespace yieldsim::testing
