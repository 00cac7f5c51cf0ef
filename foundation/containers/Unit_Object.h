#pragma once
// The root of objects that a container may free on its owner's behalf: the
// object maps' FreeObjects and Remove with FreeObject delete what they hold
// through this virtual destructor. Anything stored in an object map as an
// object reference derives from TObject; the maps never free it otherwise.

class TObject {
public:
    TObject() = default;
    virtual ~TObject() = default;

    TObject(const TObject&) = default;
    TObject& operator=(const TObject&) = default;
};
