#pragma once

#include "viewmodel/TranslationViewModel.h"

#include <cstdint>

namespace orvanelle {

// An observer on the view model for as long as this lives, so no change reaches what the observer
// refers to once that is gone.
class ViewModelObservation {
public:
    ViewModelObservation(TranslationViewModel& model, TranslationViewModel::Observer observer)
        : model_(model), token_(model.addObserver(std::move(observer))) {}
    ~ViewModelObservation() { model_.removeObserver(token_); }
    ViewModelObservation(const ViewModelObservation&) = delete;
    ViewModelObservation& operator=(const ViewModelObservation&) = delete;

private:
    TranslationViewModel& model_;
    std::uint64_t token_;
};

}  // namespace orvanelle
