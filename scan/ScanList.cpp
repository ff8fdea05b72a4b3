/*
 * Keeps scans in the order they were recorded, duplicates included, and turns them into a caption
 * and a report.
 */
#include "scan/ScanList.h"

std::size_t recordScan(ScanLocations& scanned, const std::filesystem::path& location)
{
    scanned.push_back(location);
    return scanned.size();
}

std::string insertCaption(const std::string& insertLabel, std::size_t count)
{
    return insertLabel + " (" + std::to_string(count) + ")";
}

std::string insertReport(const ScanLocations& scanned)
{
    std::string report;
    for (std::size_t i = 0; i < scanned.size(); ++i) {
        // The separator precedes each name but the first.
        if (i > 0)
            report += '\n';
        report += scanned[i].filename().native();
    }
    report += '\n';
    return report;
}
