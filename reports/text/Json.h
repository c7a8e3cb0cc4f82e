#pragma once
// A write-only JSON tree rendered in one pass to one compact line. Texts are written byte for byte
// (no code-page conversion); keys come out in ascending byte order.

#include <ctime>
#include <locale>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace Json {

class Node {
public:
    virtual std::ostream& write(std::ostream& out) const = 0;
    virtual ~Node() = default;
};

/// Installs the number punctuation ('.' as the point, no grouping) and writes the node.
std::ostream& writeJson(std::ostream& out, const Node& node);

/// The text with a backslash before each '"', '\' and '/'; every other byte unchanged.
void writeEscapedString(std::ostream& out, const std::string& text);

namespace details {

/// The classic number punctuation with '.' as the point, whatever the surrounding locale says.
template <typename CharT, CharT Point>
class punct_facet : public std::numpunct<CharT> {
protected:
    CharT do_decimal_point() const override { return Point; }
};

}  // namespace details

/// One scalar. A non-finite double or float is written as 0.
template <typename T>
class Value : public Node {
public:
    explicit Value(const T& value) : value_(value) {}
    std::ostream& write(std::ostream& out) const override;

private:
    T value_;
};

template <>
std::ostream& Value<double>::write(std::ostream& out) const;
template <>
std::ostream& Value<float>::write(std::ostream& out) const;
template <>
std::ostream& Value<char>::write(std::ostream& out) const;
template <>
std::ostream& Value<std::string>::write(std::ostream& out) const;
template <>
std::ostream& Value<std::tm>::write(std::ostream& out) const;

extern template class Value<short>;
extern template class Value<unsigned short>;
extern template class Value<int>;
extern template class Value<unsigned int>;
extern template class Value<unsigned long long>;

class Object : public Node {
public:
    Object& add(const std::string& key, double value);
    Object& add(const std::string& key, float value);
    Object& add(const std::string& key, short value);
    Object& add(const std::string& key, unsigned short value);
    Object& add(const std::string& key, int value);
    Object& add(const std::string& key, unsigned int value);
    Object& add(const std::string& key, unsigned long long value);
    Object& add(const std::string& key, char value);
    Object& add(const std::string& key, const std::string& value);
    Object& add(const std::string& key, const char* value);
    Object& add(const std::string& key, const std::tm& value);
    Object& add(const std::string& key, const Object& value);
    Object& add(const std::string& key, const std::vector<Object>& value);

    std::ostream& write(std::ostream& out) const override;

    /// The whole document as one line.
    std::string toString() const;

private:
    std::map<std::string, std::shared_ptr<Node>> members_;
};

template <typename T>
class Array;

template <>
class Array<Object> : public Node {
public:
    explicit Array(std::vector<Object> elements) : elements_(std::move(elements)) {}
    std::ostream& write(std::ostream& out) const override;

private:
    std::vector<Object> elements_;
};

}  // namespace Json
