#pragma once
#include "scan/OptionModel.h"

#include <string>
#include <vector>

// What a device's own words for its sources and colour modes mean. Backends
// name the same things in their makers' words ("ADF Duplex", "Automatic
// Document Feeder(left aligned,Duplex)", "Document Table", "True Gray",
// "24bit Color[Fast]", "Black & White"); simple mode shows the few kinds a
// person chooses between, and sends the device's own word back. A word that
// fits no kind is kept as the device says it: it is shown so, never hidden
// and never guessed at. Dithered modes (halftone, error diffusion) are not
// line art: they are made for pictures, and keep their own names.
enum class SourceKind { Flatbed, Feeder, FeederBothSides, Other };
enum class ModeKind { Colour, Grey, LineArt, Other };

// A feeder word naming the back alone ("ADF Back") is a feeder reading one
// side: a Feeder, the less wanted of two feeder words.
SourceKind sourceKindOf(const std::string& word);
ModeKind modeKindOf(const std::string& word);

// One entry of simple mode's list: the kind shown, and the device's word sent
// when it is chosen. kind is the enum's value of SourceKind or ModeKind.
struct PlainChoice {
    int kind = 0;
    std::string word;

    bool operator==(const PlainChoice&) const = default;
};

// Simple mode's entries for the device's "source" or "mode" list: one per
// kind, in the kinds' order, then the words of no kind in the device's order.
// Of several words of one kind the one the device holds now stands for it,
// else the first the device lists (for feeders, one not naming the back).
// Empty for any other option.
std::vector<PlainChoice> plainChoices(const OptionDescriptor& option);

// The index of the entry that stands for the device's current word, or -1.
int plainChoiceIndex(const std::vector<PlainChoice>& choices, const OptionDescriptor& option);

// Whether simple mode shows this option's words as kinds.
bool hasPlainChoices(const OptionDescriptor& option);
