/*
 * Rewinds the stream, looks for a '^' followed by a known kind letter and hands the rest of the
 * stream to the reader for that kind. The address and GPS readers then run to the end of the
 * stream, so the first known kind decides the result.
 */
#include "ekasa/LocationReader.h"

#include <string_view>

#include "ekasa/Scanners.h"

namespace EKasa {

namespace {

std::unique_ptr<Location> readAddress(std::istream& in) {
    auto address = std::make_unique<Address>();
    char key;
    while (in >> key) {
        // Only a key letter may start a value; without this test a stray character would swallow
        // the text up to the next "^k".
        if (std::string_view("SBPMN").find(key) == std::string_view::npos)
            continue;
        const std::string value = readDelimited(in, "^k");
        switch (key) {
            case 'S': address->setStreetName(value); break;
            case 'B': address->setBuildingNumber(value); break;
            case 'P': address->setPostalCode(value); break;
            case 'M': address->setMunicipality(value); break;
            case 'N': address->setPropertyRegistrationNumber(value); break;
        }
    }
    return address;
}

std::unique_ptr<Location> readGps(std::istream& in) {
    double axisX = -1;
    double axisY = -1;
    char key;
    while (in >> key) {
        if (key == 'X')
            axisX = readNumber(in).value;
        else if (key == 'Y')
            axisY = readNumber(in).value;
    }
    // An axis that the text does not give is passed on as -1.
    return std::make_unique<Gps>(axisX, axisY);
}

}  // namespace

std::unique_ptr<Location> readLocation(std::istream& in) {
    if (in.fail())
        return nullptr;
    in.seekg(0);
    char c;
    while (in >> c) {
        if (c != '^')
            continue;
        char kind;
        if (!(in >> kind))
            break;
        switch (kind) {
            case 'O': return std::make_unique<Other>(readDelimited(in, "^k"));
            case 'A': return readAddress(in);
            case 'G': return readGps(in);
        }
    }
    return nullptr;
}

}  // namespace EKasa
