#pragma once
#include <string>

// Texts a person reads that are made outside the window (error texts) pass
// through the translator the window installs; with none, they stay English.
// The translation tools find the texts by this function's name.
using TextTranslator = std::string (*)(const char* context, const char* text);

// Marks a text for the translation tools where it is chosen; translatedText()
// looks it up where it is shown.
#define TRANSLATABLE_TEXT(context, text) text

void setTextTranslator(TextTranslator translator);
std::string translatedText(const char* context, const char* text);

// The text with each %1 (or %2, …, as number says) replaced by the argument.
std::string withArgument(std::string text, const std::string& argument, int number = 1);
