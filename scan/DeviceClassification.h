#pragma once
#include "scan/ScannerDevice.h"

#include <string>
#include <vector>

std::string backendOf(const ScannerDevice& device);
// Cameras, webcams and video sources are never offered as scanners.
bool isScannerDevice(const ScannerDevice& device);
// Reached through another machine rather than attached to this one.
bool isNetworkDevice(const ScannerDevice& device);
// Reached through a driverless protocol (eSCL, WSD) rather than a maker's driver.
bool isDriverlessDevice(const ScannerDevice& device);
// The vendor field, unless it names a protocol: driverless backends put "eSCL"
// or "WSD" there and the maker, if known, at the start of the model.
std::string makerOf(const ScannerDevice& device);
// "Vendor Model (name)": two identical models stay apart by their name.
std::string deviceLabel(const ScannerDevice& device);
// One label per device, in order: make and model, with the name added only
// where two devices would otherwise read the same.
std::vector<std::string> distinctLabels(const std::vector<ScannerDevice>& devices);
// "Vendor Model", or the name when the device gives neither.
std::string deviceTitle(const ScannerDevice& device);
