// The fixed error values clients can meet: English text (logs only), HTTP status and the
// translation key of the message sent instead. This table is the single source of truth.
#pragma once

#include <array>

#include "core/error.hpp"

namespace qel {

// Being inline, each value is one object shared by the whole program, which identity by address
// needs: a plain const here would give each including source file its own copy, and an error
// raised in one would not match the same name in another. The fields are constants built from
// literals, so they are ready before any dynamic initialisation runs.
inline const ErrorValue ErrInvalidBody{"invalid request body", 400, "error.err_invalid_body"};
// One text for a wrong address and a wrong password, so it does not tell which of the two failed.
inline const ErrorValue ErrInvalidCredentials{"invalid email or password", 401,
                                              "error.err_invalid_credentials"};
inline const ErrorValue ErrNotAuthenticated{"not authenticated", 401, "error.err_not_authenticated"};
// A 400, unlike the 404 of ErrAccountNotFound further down. The two are separate identities, so a
// test for one does not match the other.
inline const ErrorValue ErrUserNotFound{"user not found", 400, "error.err_user_not_found"};
inline const ErrorValue ErrUserInactive{"user account is inactive", 400, "error.err_user_inactive"};
inline const ErrorValue ErrEmailNotVerified{"email not verified", 400,
                                            "error.err_email_not_verified"};
// 409 because the request is well formed and clashes with stored data; the same body can succeed
// once the address is free.
inline const ErrorValue ErrEmailExists{"email already exists", 409, "error.err_email_exists"};
// An address with invisible, direction-steering characters, or not in NFC: a look-alike.
inline const ErrorValue ErrEmailCharactersNotAllowed{
    "the e-mail address holds characters that could pass it off as another", 400,
    "error.err_email_characters_not_allowed"};
// A token that was sent but is bad or expired gives 401; one left out gives 400 (ErrTokenRequired,
// ErrRefreshTokenRequired). The reset and verification tokens below use 400 in both cases.
inline const ErrorValue ErrInvalidToken{"invalid token", 401, "error.err_invalid_token"};
inline const ErrorValue ErrTokenExpired{"token has expired", 401, "error.err_token_expired"};
inline const ErrorValue ErrFirstLastNameRequired{"first and last name is required", 400,
                                                 "error.err_first_last_name_required"};
inline const ErrorValue ErrEmailRequired{"email is required", 400, "error.err_email_required"};
inline const ErrorValue ErrEmailPasswordRequired{"email and password are required", 400,
                                                 "error.err_email_password_required"};
inline const ErrorValue ErrTokenRequired{"token is required", 400, "error.err_token_required"};
inline const ErrorValue ErrRefreshTokenRequired{"refresh token is required", 400,
                                                "error.err_refresh_token_required"};
inline const ErrorValue ErrInvalidResetToken{"invalid reset token", 400,
                                             "error.err_invalid_reset_token"};
inline const ErrorValue ErrResetTokenExpired{"reset token has expired", 400,
                                             "error.err_reset_token_expired"};
inline const ErrorValue ErrPasswordsDoNotMatch{"passwords do not match", 400,
                                               "error.err_passwords_do_not_match"};
// The numbers in this text are words only: a changed password rule has to be changed here and in
// the messages under the key as well, or logs and users are told the old one.
inline const ErrorValue ErrInvalidPassword{
    "password must be at least 10 characters long and contain at least one lowercase letter, "
    "one uppercase letter, and one digit",
    400, "error.err_invalid_password"};
inline const ErrorValue ErrTokenPasswordRequired{"token and password are required", 400,
                                                 "error.err_token_password_required"};
inline const ErrorValue ErrInvalidVerificationToken{"invalid verification token", 400,
                                                    "error.err_invalid_verification_token"};
inline const ErrorValue ErrVerificationTokenExpired{"verification token has expired", 400,
                                                    "error.err_verification_token_expired"};
inline const ErrorValue ErrBadAttribute{"bad attribute", 400, "error.err_bad_attribute"};
inline const ErrorValue ErrBadField{"this field can not be updated", 400, "error.err_bad_field"};
inline const ErrorValue ErrInvalidHTML{"text is not in html format", 400, "error.err_invalid_html"};
// Both carry the field's name as the particular of their message.
inline const ErrorValue ErrFieldTooLong{"the text is too long for this field", 400,
                                        "error.err_field_too_long"};
inline const ErrorValue ErrFieldNotPlainText{"this field does not take the characters < and >",
                                             400, "error.err_field_not_plain_text"};
// Both OpenAI failures answer 503 instead of falling to 500, so the client can tell trouble with
// the outside service from an internal error; the separate keys keep a failed response apart from
// one in the wrong format.
inline const ErrorValue ErrOpenAIResponseFail{"OpenAI responded with failure", 503,
                                              "error.err_openai_response_fail"};
inline const ErrorValue ErrOpenAIBadOutput{"OpenAI response does not obey the format", 503,
                                           "error.err_openai_bad_output"};
// Answered with a Retry-After header by the limits of the account endpoints.
inline const ErrorValue ErrTooManyAttempts{"too many attempts", 429,
                                           "error.err_too_many_attempts"};

// Roles and account administration.
inline const ErrorValue ErrEditorRoleRequired{"the account's role gives no access to product texts",
                                              403, "error.err_editor_role_required"};
inline const ErrorValue ErrAdminRoleRequired{"only administrators manage accounts", 403,
                                             "error.err_admin_role_required"};
inline const ErrorValue ErrAccountNotFound{"account not found", 404, "error.err_account_not_found"};
inline const ErrorValue ErrUnknownRole{"unknown role", 400, "error.err_unknown_role"};
inline const ErrorValue ErrInvalidFieldType{"a field has the wrong type", 400,
                                            "error.err_invalid_field_type"};
inline const ErrorValue ErrNothingToChange{"the request changes nothing", 400,
                                           "error.err_nothing_to_change"};
// Depends on the other accounts: the same request can pass once a second active administrator
// exists, which is why it is 409 and not 403.
inline const ErrorValue ErrLastAdmin{"the last active administrator must stay", 409,
                                     "error.err_last_admin"};
// A 409 that the caller can lift by repeating the request with confirm_self, unlike ErrLastAdmin,
// which needs another administrator first.
inline const ErrorValue ErrSelfChangeUnconfirmed{"a change of one's own access needs confirm_self",
                                                 409, "error.err_self_change_unconfirmed"};

// Conditional saves and the history of product texts.
inline const ErrorValue ErrPreconditionFailed{"the text was changed or removed meanwhile", 412,
                                              "error.err_precondition_failed"};
inline const ErrorValue ErrHistoryEntryNotFound{"history entry not found", 404,
                                                "error.err_history_entry_not_found"};

// A lane of slow work (bcrypt, mail, outgoing calls) is full: answered 503 with Retry-After.
inline const ErrorValue ErrServerBusy{"the server is busy", 503, "error.err_server_busy"};
// One account has as many machine translations running as it may: answered 429 with
// Retry-After by the translate endpoint.
inline const ErrorValue ErrTooManyTranslations{"too many translations at once for this account",
                                               429, "error.err_too_many_translations"};

// Signed-in devices, and writes that a page of another site started in the user's browser.
inline const ErrorValue ErrSessionNotFound{"no such session of this account", 404,
                                           "error.err_session_not_found"};
inline const ErrorValue ErrCrossSiteRequest{"a write started by a page of another site", 403,
                                            "error.err_cross_site_request"};

// The second factor (TOTP and recovery codes).
inline const ErrorValue ErrTotpUnavailable{
    "two-step sign-in is not configured on this server (AUTH_TOTP_KEY)", 503,
    "error.err_totp_unavailable"};
// This value and the two after it are 409 because they depend on how far the account's set-up has
// come, not on what was sent. ErrTotpUnavailable, by contrast, is 503 because the server lacks its
// configuration.
inline const ErrorValue ErrTotpAlreadyEnabled{"the account already has a second factor", 409,
                                              "error.err_totp_already_enabled"};
inline const ErrorValue ErrTotpNotEnabled{"the account has no second factor", 409,
                                          "error.err_totp_not_enabled"};
inline const ErrorValue ErrTotpSetupRequired{"start the set-up of the second factor first", 409,
                                             "error.err_totp_setup_required"};
inline const ErrorValue ErrTotpCodeRequired{"a code or a recovery code is required", 400,
                                            "error.err_totp_code_required"};
// A code that was right but already used gets the same value as a wrong one, so the answer does
// not reveal that it was once good.
inline const ErrorValue ErrInvalidTotpCode{"invalid or already used code", 401,
                                           "error.err_invalid_totp_code"};
// A different 401 from ErrInvalidTotpCode: here another code does not help, and the sign-in has to
// start over. As the status is the same, only the message tells the two apart.
inline const ErrorValue ErrInvalidMfaToken{"the sign-in has expired; sign in again", 401,
                                           "error.err_invalid_mfa_token"};
inline const ErrorValue ErrTotpEnrolmentRequired{"this account must set up a second factor first",
                                                 403, "error.err_totp_enrolment_required"};

// Bulk translation jobs and the drafts they leave for review.
inline const ErrorValue ErrJobNotFound{"translation job not found", 404,
                                       "error.err_job_not_found"};
inline const ErrorValue ErrJobState{"the translation job's state does not allow this", 409,
                                    "error.err_job_state"};
inline const ErrorValue ErrJobTooLarge{"the translation job has too many items", 400,
                                       "error.err_job_too_large"};
inline const ErrorValue ErrDraftNotFound{"translation draft not found", 404,
                                         "error.err_draft_not_found"};
// Three outcomes share one value: approved, rejected and replaced drafts cannot be told apart by
// this error.
inline const ErrorValue ErrDraftDecided{"the translation draft was already approved, rejected or "
                                        "replaced", 409, "error.err_draft_decided"};

// The glossary, the style of each language and the checks of translations.
inline const ErrorValue ErrGlossaryTermNotFound{"glossary term not found", 404,
                                                "error.err_glossary_term_not_found"};
// Uniqueness is per language pair, so the same source may stand in the glossary of another pair.
// The clash is on the source alone: a different target does not avoid it.
inline const ErrorValue ErrGlossaryTermExists{
    "the glossary of this language pair already has a term with this source", 409,
    "error.err_glossary_term_exists"};
// Covers several rules in one value, so its text lists them together. The target is needed only
// for the kind translate; a keep term may go without. The limits of 200 and 500 are repeated in
// words and have to follow the checks when these change.
inline const ErrorValue ErrGlossaryTermInvalid{
    "a glossary term needs a source (and a target to translate it to) of at most 200 "
    "characters on one line, a kind of translate or keep, and a note of at most 500",
    400, "error.err_glossary_term_invalid"};
// Full is a state of the stored glossary, not an error in the term: removing a term can make the
// same request succeed, hence 409.
inline const ErrorValue ErrGlossaryFull{"the glossary of this language pair is full", 409,
                                        "error.err_glossary_full"};
// Either limit alone is enough: a file of 2001 short terms is too large even when it is far below
// 1 MiB (1,048,576 bytes).
inline const ErrorValue ErrGlossaryImportTooLarge{
    "the glossary file is too large (at most 1 MiB and 2000 terms)", 413,
    "error.err_glossary_import_too_large"};
// The texts of the CSV values say "here" and "this line", so they make sense only beside a
// position in the file that comes with them.
inline const ErrorValue ErrCsvMalformed{"the file is not valid CSV here", 400,
                                        "error.err_csv_malformed"};
inline const ErrorValue ErrCsvHeader{
    "the first line must name the columns: source, target, and optionally kind, "
    "case_sensitive and note",
    400, "error.err_csv_header"};
// Measured against the header, not a fixed number: under source,target,note a line with two fields
// or with four is refused.
inline const ErrorValue ErrCsvFieldCount{"this line has not as many fields as the header", 400,
                                         "error.err_csv_field_count"};
inline const ErrorValue ErrCsvNotUTF8{"the file is not UTF-8 text", 400,
                                      "error.err_csv_not_utf8"};
inline const ErrorValue ErrLanguageNotFound{"language not found", 404,
                                            "error.err_language_not_found"};
// null is an allowed formality, distinct from formal and informal; a text such as "casual" is
// refused.
inline const ErrorValue ErrLanguageStyleInvalid{
    "formality must be formal, informal or null, and the note at most 500 characters on one "
    "line",
    400, "error.err_language_style_invalid"};

// A bare key and not an ErrorValue: an internal error has no client-visible identity, so its
// answer needs only a message key beside the 500. It is therefore not in kClientErrors.
inline constexpr std::string_view kInternalServerErrorKey = "error.err_internal_server_error";

// Holds addresses, not copies, because a copied ErrorValue would be a different identity. The 68
// entries are the values declared above, in a slightly different order. The size is written out: a
// 69th entry does not compile until the count is raised, while a count raised without an entry
// leaves a nullptr at the end for whoever walks the array. A new value therefore needs its
// declaration, its entry and the new count together.
inline const std::array<const ErrorValue*, 68> kClientErrors = {
    &ErrInvalidBody,           &ErrInvalidCredentials,       &ErrNotAuthenticated,
    &ErrUserNotFound,          &ErrUserInactive,             &ErrEmailNotVerified,
    &ErrEmailExists,           &ErrInvalidToken,             &ErrTokenExpired,
    &ErrFirstLastNameRequired, &ErrEmailRequired,            &ErrEmailPasswordRequired,
    &ErrTokenRequired,         &ErrRefreshTokenRequired,     &ErrInvalidResetToken,
    &ErrResetTokenExpired,     &ErrPasswordsDoNotMatch,      &ErrInvalidPassword,
    &ErrTokenPasswordRequired, &ErrInvalidVerificationToken, &ErrVerificationTokenExpired,
    &ErrBadAttribute,          &ErrBadField,                 &ErrInvalidHTML,
    &ErrOpenAIResponseFail,    &ErrOpenAIBadOutput,          &ErrFieldTooLong,
    &ErrFieldNotPlainText,     &ErrEditorRoleRequired,       &ErrAdminRoleRequired,
    &ErrAccountNotFound,       &ErrUnknownRole,              &ErrInvalidFieldType,
    &ErrNothingToChange,       &ErrLastAdmin,                &ErrSelfChangeUnconfirmed,
    &ErrTooManyAttempts,       &ErrPreconditionFailed,       &ErrHistoryEntryNotFound,
    &ErrServerBusy,            &ErrTooManyTranslations,      &ErrSessionNotFound,
    &ErrCrossSiteRequest,      &ErrEmailCharactersNotAllowed, &ErrJobNotFound,
    &ErrJobState,              &ErrJobTooLarge,              &ErrDraftNotFound,
    &ErrDraftDecided,          &ErrTotpUnavailable,          &ErrTotpAlreadyEnabled,
    &ErrTotpNotEnabled,        &ErrTotpSetupRequired,        &ErrTotpCodeRequired,
    &ErrInvalidTotpCode,       &ErrInvalidMfaToken,          &ErrTotpEnrolmentRequired,
    &ErrGlossaryTermNotFound,  &ErrGlossaryTermExists,       &ErrGlossaryTermInvalid,
    &ErrGlossaryFull,          &ErrGlossaryImportTooLarge,   &ErrCsvMalformed,
    &ErrCsvHeader,             &ErrCsvFieldCount,            &ErrCsvNotUTF8,
    &ErrLanguageNotFound,      &ErrLanguageStyleInvalid,
};

// The client-visible value an error is or wraps, or nullptr (an internal error, 500).
const ErrorValue* FindClientError(const Error& err);
// 400, 401, 409, 503 ... per the table; 500 for anything else.
int GetErrorStatus(const Error& err);

}  // namespace qel
