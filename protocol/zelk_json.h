#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <vector>

namespace ZELK::Core {

class ZELKJsonException : public std::exception {
public:
    explicit ZELKJsonException(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// A tagged JSON value. Index operators convert a value of another kind
// instead of failing. Not synchronised: one thread builds or changes a
// value; shared values are only read.
class ZELKJson {
public:
    enum class Type : int { String = 0, Double = 1, Integer = 2, Bool = 3, Object = 4, Array = 5, Null = 6 };
    using Object = std::map<std::string, ZELKJson>;
    using Array = std::vector<ZELKJson>;

    ZELKJson();
    ZELKJson(const char* text);
    ZELKJson(std::string text);
    ZELKJson(bool value);
    ZELKJson(const ZELKJson& other);
    ZELKJson(ZELKJson&& other) noexcept;
    ZELKJson& operator=(const ZELKJson& other);
    ZELKJson& operator=(ZELKJson&& other) noexcept;
    ~ZELKJson();

    static ZELKJson makeObject();
    static ZELKJson makeArray();
    static ZELKJson makeDouble(double value);
    static ZELKJson makeInteger(int64_t value);

    // Parses JSON text; throws ZELKJsonException with the parser's message.
    // A top level that is neither object nor array gives Null.
    static ZELKJson parse(const std::string& text);

    ZELKJson& operator[](const std::string& key);
    ZELKJson& operator[](size_t index);
    void push_back(const std::string& text);
    void setType(Type type);

    Type getType() const { return type_; }
    bool isNull() const { return type_ == Type::Null; }
    bool contains(const std::string& key) const;
    size_t size() const;
    std::string getString() const;
    double getNumber() const;   // 0 for kinds other than Double and Integer
    int64_t getInteger() const; // 0 for kinds other than Integer
    bool getBool() const;       // false for kinds other than Bool

    // Read access to members and elements; null when absent or another kind.
    const Object* object() const { return type_ == Type::Object ? payload_.object : nullptr; }
    const Array* array() const { return type_ == Type::Array ? payload_.array : nullptr; }

private:
    union Payload {
        std::string* string;
        double number;
        int64_t integer;
        bool boolean;
        Object* object;
        Array* array;
        uint64_t word;
    };
    static Payload clonePayload(Type type, const Payload& payload);
    void release() noexcept;

    Payload payload_{};
    Type type_ = Type::Null;
};

}  // namespace ZELK::Core
