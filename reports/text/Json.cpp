/*
 * Holds a JSON document as a tree of nodes and writes it to a stream. The add overloads wrap each
 * value in a node of its own, and toString starts the output. From there writeJson and the nodes'
 * write methods call each other down the tree, with writeJson making sure of the number format
 * before each node. Nodes are not changed once stored, so copies of an Object can share them.
 */
#include "reports/text/Json.h"

#include <cmath>
#include <iomanip>
#include <sstream>

namespace Json {

namespace {

using PointFacet = details::punct_facet<char, '.'>;

bool hasPointFacet(const std::locale& loc) {
    // The pointer form of dynamic_cast gives null for another facet, where the reference form
    // would throw.
    return dynamic_cast<const PointFacet*>(&std::use_facet<std::numpunct<char>>(loc)) != nullptr;
}

template <typename T>
Object& store(std::map<std::string, std::shared_ptr<Node>>& members, Object& self, const std::string& key,
              const T& value) {
    // The node keeps a copy of the value. Adding a key a second time replaces the earlier node, so
    // the last value wins.
    members[key] = std::make_shared<Value<T>>(value);
    return self;
}

}  // namespace

std::ostream& writeJson(std::ostream& out, const Node& node) {
    // Numbers in the classic form with '.' whatever the user's regional settings; once installed
    // the locale stays, so the members of a document do not install it again.
    if (!hasPointFacet(out.getloc())) {
        // Built once on first use. The locale takes ownership of the facet, which is why the new
        // has no matching delete.
        static const std::locale numbers(std::locale::classic(), new PointFacet);
        out.imbue(numbers);
    }
    return node.write(out);
}

void writeEscapedString(std::ostream& out, const std::string& text) {
    // Start of the bytes not yet written. At a special character the run before it goes out, then
    // the backslash, and the character itself opens the next run: a/b is written as "a", "\" and
    // "/b".
    std::string::size_type from = 0;
    for (std::string::size_type i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"' || c == '\\' || c == '/') {
            out.write(text.data() + from, static_cast<std::streamsize>(i - from));
            out.put('\\');
            from = i;
        }
    }
    out.write(text.data() + from, static_cast<std::streamsize>(text.size() - from));
}

template <typename T>
std::ostream& Value<T>::write(std::ostream& out) const {
    return out << value_;
}

template <>
std::ostream& Value<double>::write(std::ostream& out) const {
    // JSON has no notation for NaN or infinity, and the stream's own words for them would break
    // the document.
    if (!std::isfinite(value_))
        return out << '0';
    return out << value_;
}

template <>
std::ostream& Value<float>::write(std::ostream& out) const {
    if (!std::isfinite(value_))
        return out << '0';
    return out << static_cast<double>(value_);
}

template <>
std::ostream& Value<char>::write(std::ostream& out) const {
    return out << '"' << value_ << '"';
}

template <>
std::ostream& Value<std::string>::write(std::ostream& out) const {
    out << '"';
    writeEscapedString(out, value_);
    return out << '"';
}

template <>
std::ostream& Value<std::tm>::write(std::ostream& out) const {
    // Prints the fields as they stand, with no time zone conversion or suffix, for example
    // 2025-06-01T08:05:09.
    return out << '"' << std::put_time(&value_, "%Y-%m-%dT%H:%M:%S") << '"';
}

// The general write is defined in this source, and the header declares these instantiations
// extern. A further scalar type needs an add overload and either a line in both lists or a
// specialization.
template class Value<short>;
template class Value<unsigned short>;
template class Value<int>;
template class Value<unsigned int>;
template class Value<unsigned long long>;

Object& Object::add(const std::string& key, double value) { return store(members_, *this, key, value); }
Object& Object::add(const std::string& key, float value) { return store(members_, *this, key, value); }
Object& Object::add(const std::string& key, short value) { return store(members_, *this, key, value); }
Object& Object::add(const std::string& key, unsigned short value) { return store(members_, *this, key, value); }
Object& Object::add(const std::string& key, int value) { return store(members_, *this, key, value); }
Object& Object::add(const std::string& key, unsigned int value) { return store(members_, *this, key, value); }
Object& Object::add(const std::string& key, unsigned long long value) {
    return store(members_, *this, key, value);
}
Object& Object::add(const std::string& key, char value) { return store(members_, *this, key, value); }
Object& Object::add(const std::string& key, const std::string& value) { return store(members_, *this, key, value); }
// The pointer must not be null, since a std::string cannot be built from one.
Object& Object::add(const std::string& key, const char* value) { return add(key, std::string(value)); }
Object& Object::add(const std::string& key, const std::tm& value) { return store(members_, *this, key, value); }

Object& Object::add(const std::string& key, const Object& value) {
    // Stores a copy, so members added to the passed object afterwards do not appear in this
    // document. Complete the inner object before adding it.
    members_[key] = std::make_shared<Object>(value);
    return *this;
}

Object& Object::add(const std::string& key, const std::vector<Object>& value) {
    members_[key] = std::make_shared<Array<Object>>(value);
    return *this;
}

std::ostream& Object::write(std::ostream& out) const {
    out << '{';
    bool first = true;
    for (const auto& [key, node] : members_) {
        if (!first)
            out << ',';
        first = false;
        out << '"' << key << "\":";
        writeJson(out, *node);
    }
    return out << '}';
}

std::string Object::toString() const {
    // A stream of its own, so the installed number format ends with this call. A caller of
    // writeJson keeps it on the stream passed in.
    std::ostringstream out;
    writeJson(out, *this);
    return out.str();
}

std::ostream& Array<Object>::write(std::ostream& out) const {
    out << '[';
    bool first = true;
    // An empty list skips the loop and gives [].
    for (const Object& element : elements_) {
        if (!first)
            out << ',';
        first = false;
        writeJson(out, element);
    }
    return out << ']';
}

}  // namespace Json
