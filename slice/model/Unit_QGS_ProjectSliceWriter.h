#pragma once
// What the slice commander asks of the project it saves into: store every
// open slice file the project does not hold yet. The project (a later
// folder) implements it; the commander finds it on the project object it is
// handed.

class TQGS_SliceManager;

class IQGS_ProjectSliceWriter {
public:
    virtual ~IQGS_ProjectSliceWriter() = default;
    virtual void WriteSlices(TQGS_SliceManager& Manager) = 0;
};
