#pragma once

#include "support/KindedError.h"

#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace lumvarde::project {

// A cut that failed its schema checks or could not be decoded. The reason is the whole message:
// it is what callers show and log.
struct EDLValidationError
{
    QString reason;

    explicit EDLValidationError(QString reason) : reason(std::move(reason)) {}
    [[nodiscard]] QString description() const { return reason; }
    friend bool operator==(const EDLValidationError &, const EDLValidationError &) = default;
};

// A refusal to write a cut: one made under a newer engine contract (rewriting it here could drop
// or misread what that engine relies on), or a lease whose owner an automatic cut run has shut
// out of the folder since the lease was taken.
struct EDLWriteError
{
    enum class Kind { contractNewerThanBuild, folderClaimed };

    Kind kind = Kind::contractNewerThanBuild;
    QString disk;  // the contract named in the cut
    QString build; // this build's contract

    static EDLWriteError contractNewerThanBuild(QString disk, QString build)
    {
        return {Kind::contractNewerThanBuild, std::move(disk), std::move(build)};
    }
    static EDLWriteError folderClaimed() { return {Kind::folderClaimed, {}, {}}; }
    [[nodiscard]] QString description() const;
    friend bool operator==(const EDLWriteError &, const EDLWriteError &) = default;
};

// The failures of a project folder that are nothing but their text.
enum class TextFailureKind { edlEncoding, edlFile, projectFile, projectChange, transcriptRead };

// A failure that is nothing but its text (the detail), which names what failed and why. Each kind
// is a type of its own in a choice of failures.
template <TextFailureKind K> class TextFailure : public support::KindedError<TextFailureKind>
{
public:
    explicit TextFailure(QString detail) : KindedError(K, std::move(detail)) {}

    [[nodiscard]] QString description() const { return detail(); }
};

// A cut whose values cannot be put into JSON (a number that is not finite).
using EDLEncodingError = TextFailure<TextFailureKind::edlEncoding>;

// A file that could not be read or written; the text names the file and the system's reason.
using EDLFileError = TextFailure<TextFailureKind::edlFile>;

// Every way reading or writing a cut can fail.
using EDLFailure = std::variant<EDLValidationError, EDLWriteError, EDLEncodingError, EDLFileError>;

[[nodiscard]] QString describe(const EDLFailure &failure);

// The text of a failure of one of several kinds: a kind with a description of its own gives it; a
// kind that is itself a choice of failures is described by its own describe().
template <typename... Kinds> [[nodiscard]] QString describeFailure(const std::variant<Kinds...> &failure)
{
    return std::visit(
        [](const auto &error) -> QString {
            if constexpr (requires { error.description(); })
                return error.description();
            else
                return describe(error);
        },
        failure);
}

// A value, or the reason there is none. Used by the cut's and the transcript's readers and
// writers so callers branch on one object and show error().description() or describe(error()).
template <typename T, typename E> class Result
{
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : m_state(std::in_place_index<1>, std::move(error)) {}
    // Any alternative of a failure variant.
    template <typename F>
    requires(!std::is_same_v<std::decay_t<F>, T> && !std::is_same_v<std::decay_t<F>, E> &&
             std::is_constructible_v<E, F>) Result(F &&error)
        : m_state(std::in_place_index<1>, E(std::forward<F>(error)))
    {
    }

    [[nodiscard]] bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    [[nodiscard]] const T &value() const & { return std::get<0>(m_state); }
    [[nodiscard]] T &value() & { return std::get<0>(m_state); }
    [[nodiscard]] T &&value() && { return std::get<0>(std::move(m_state)); }
    [[nodiscard]] const T &operator*() const & { return value(); }
    [[nodiscard]] const T *operator->() const { return &value(); }

    [[nodiscard]] const E &error() const { return std::get<1>(m_state); }

private:
    std::variant<T, E> m_state;
};

template <typename T> using EDLResult = Result<T, EDLFailure>;

} // namespace lumvarde::project
