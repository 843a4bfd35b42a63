#include "stages/code_page_437.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillbox::stages {
namespace {

// Every character of the upper half in UTF-8, in the order of its bytes 0x80 to 0xFF.
const std::string upper_half_in_utf8 =
    "\xc3\x87\xc3\xbc\xc3\xa9\xc3\xa2"                  // 0x80 Çüéâ
    "\xc3\xa4\xc3\xa0\xc3\xa5\xc3\xa7"                  // 0x84 äàåç
    "\xc3\xaa\xc3\xab\xc3\xa8\xc3\xaf"                  // 0x88 êëèï
    "\xc3\xae\xc3\xac\xc3\x84\xc3\x85"                  // 0x8C îìÄÅ
    "\xc3\x89\xc3\xa6\xc3\x86\xc3\xb4"                  // 0x90 ÉæÆô
    "\xc3\xb6\xc3\xb2\xc3\xbb\xc3\xb9"                  // 0x94 öòûù
    "\xc3\xbf\xc3\x96\xc3\x9c\xc2\xa2"                  // 0x98 ÿÖÜ¢
    "\xc2\xa3\xc2\xa5\xe2\x82\xa7\xc6\x92"              // 0x9C £¥₧ƒ
    "\xc3\xa1\xc3\xad\xc3\xb3\xc3\xba"                  // 0xA0 áíóú
    "\xc3\xb1\xc3\x91\xc2\xaa\xc2\xba"                  // 0xA4 ñÑªº
    "\xc2\xbf\xe2\x8c\x90\xc2\xac\xc2\xbd"              // 0xA8 ¿⌐¬½
    "\xc2\xbc\xc2\xa1\xc2\xab\xc2\xbb"                  // 0xAC ¼¡«»
    "\xe2\x96\x91\xe2\x96\x92\xe2\x96\x93\xe2\x94\x82"  // 0xB0 ░▒▓│
    "\xe2\x94\xa4\xe2\x95\xa1\xe2\x95\xa2\xe2\x95\x96"  // 0xB4 ┤╡╢╖
    "\xe2\x95\x95\xe2\x95\xa3\xe2\x95\x91\xe2\x95\x97"  // 0xB8 ╕╣║╗
    "\xe2\x95\x9d\xe2\x95\x9c\xe2\x95\x9b\xe2\x94\x90"  // 0xBC ╝╜╛┐
    "\xe2\x94\x94\xe2\x94\xb4\xe2\x94\xac\xe2\x94\x9c"  // 0xC0 └┴┬├
    "\xe2\x94\x80\xe2\x94\xbc\xe2\x95\x9e\xe2\x95\x9f"  // 0xC4 ─┼╞╟
    "\xe2\x95\x9a\xe2\x95\x94\xe2\x95\xa9\xe2\x95\xa6"  // 0xC8 ╚╔╩╦
    "\xe2\x95\xa0\xe2\x95\x90\xe2\x95\xac\xe2\x95\xa7"  // 0xCC ╠═╬╧
    "\xe2\x95\xa8\xe2\x95\xa4\xe2\x95\xa5\xe2\x95\x99"  // 0xD0 ╨╤╥╙
    "\xe2\x95\x98\xe2\x95\x92\xe2\x95\x93\xe2\x95\xab"  // 0xD4 ╘╒╓╫
    "\xe2\x95\xaa\xe2\x94\x98\xe2\x94\x8c\xe2\x96\x88"  // 0xD8 ╪┘┌█
    "\xe2\x96\x84\xe2\x96\x8c\xe2\x96\x90\xe2\x96\x80"  // 0xDC ▄▌▐▀
    "\xce\xb1\xc3\x9f\xce\x93\xcf\x80"                  // 0xE0 αßΓπ
    "\xce\xa3\xcf\x83\xc2\xb5\xcf\x84"                  // 0xE4 Σσµτ
    "\xce\xa6\xce\x98\xce\xa9\xce\xb4"                  // 0xE8 ΦΘΩδ
    "\xe2\x88\x9e\xcf\x86\xce\xb5\xe2\x88\xa9"          // 0xEC ∞φε∩
    "\xe2\x89\xa1\xc2\xb1\xe2\x89\xa5\xe2\x89\xa4"      // 0xF0 ≡±≥≤
    "\xe2\x8c\xa0\xe2\x8c\xa1\xc3\xb7\xe2\x89\x88"      // 0xF4 ⌠⌡÷≈
    "\xc2\xb0\xe2\x88\x99\xc2\xb7\xe2\x88\x9a"          // 0xF8 °∙·√
    "\xe2\x81\xbf\xc2\xb2\xe2\x96\xa0\xc2\xa0"          // 0xFC ⁿ²■(no-break space)
    ;

TEST(CodePage437, EachCharacterOfTheUpperHalfBecomesItsOwnByte) {
    std::string bytes;
    for (int byte = 0x80; byte <= 0xff; ++byte) {
        bytes += static_cast<char>(byte);
    }
    EXPECT_EQ(utf8_as_code_page_437(upper_half_in_utf8), bytes);
}

TEST(CodePage437, UnicodeTextBecomesItsCodePage437Form) {
    const struct {
        const char* what;
        std::string utf8;
        std::string code_page_437;
    } cases[] = {
        {"ASCII, controls included", "Plain \t\x1b[0m~", "Plain \t\x1b[0m~"},
        {"accented letters",
         "Caf\xc3\xa9 \xc3\x9c"
         "ber",
         "Caf\x82 \x9a"
         "ber"},
        {"box drawing", "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97\xe2\x94\x82", "\xc9\xcd\xbb\xb3"},
        {"no form: '?' for each character, whatever its length",
         "\xe2\x82\xac 5 \xf0\x9f\x98\x80 \xd7\x90", "? 5 ? ?"},
        {"a byte-order mark in front goes, one further on is no character of 437",
         "\xef\xbb\xbfHi\xef\xbb\xbf", "Hi?"},
        {"the same letter under another name", "\xce\xb2\xce\xbc\xe2\x84\xa6", "\xe1\xe6\xea"},
        {"typographic quotes, dashes and ellipsis",
         "don\xe2\x80\x99t \xe2\x80\x9cgo\xe2\x80\x9d \xe2\x80\x93 \xe2\x80\x94 wait\xe2\x80\xa6",
         "don't \"go\" - - wait..."},
        {"the no-break space", "a\xc2\xa0z", "a\xffz"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        EXPECT_EQ(utf8_as_code_page_437(each.utf8), each.code_page_437);
    }
}

TEST(CodePage437, TextThatIsNoUtf8IsTakenForCodePage437Already) {
    for (const std::string& text : {
             std::string("Caf\x82"),               // a lone high byte
             std::string("\xc9\xcd\xcd\xbb"),      // a box line of 437
             std::string("\x80"),                  // a continuation byte alone
             std::string("ab\xc3"),                // cut short at the end
             std::string("\xe2\x95 x"),            // cut short in the middle
             std::string("\xc0\xaf"),              // longer than needed
             std::string("\xe0\x80\xaf"),          // longer than needed, three bytes
             std::string("\xed\xa0\x80"),          // a surrogate
             std::string("\xf4\x90\x80\x80"),      // beyond U+10FFFF
             std::string("\xf8\x88\x80\x80\x80"),  // five bytes
         }) {
        EXPECT_EQ(utf8_as_code_page_437(text), std::nullopt) << testing::PrintToString(text);
    }
}

}  // namespace
}  // namespace quillbox::stages
