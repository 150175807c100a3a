-- Demo and development data: the two languages, every text the server translates, a demo
-- account and a few product texts. Stored texts go through a printf-style formatter, so a
-- literal percent sign is written %%.
--
-- Demo accounts (password DemoPassword1, bcrypt, cost 10): demo@zoreziva.localhost (admin),
-- editor@zoreziva.localhost (editor), user@zoreziva.localhost (user).

SET NAMES utf8mb4;

INSERT INTO qel_language
  (id, created_at, updated_at, deleted_at, name, iso_code, lang_code, date_format,
   date_format_short, rtl, is_default, active, flag)
VALUES
  (1, NOW(3), NULL, NULL, 'Polski', 'pl', 'pl-PL', 'd.m.Y H:i:s', 'd.m.Y', 0, 1, 1, 'pl'),
  (2, NOW(3), NULL, NULL, 'English', 'en', 'en-GB', 'd/m/Y H:i:s', 'd/m/Y', 0, 0, 1, 'gb');

INSERT INTO qel_scopes (id, name) VALUES (1, 'Backend'), (2, 'Frontend');

INSERT INTO qel_components (id, name) VALUES
  (1, 'error'),
  (2, 'auth'),
  (3, 'email'),
  (4, 'product_description'),
  (5, 'be');

-- Error messages (component error).
INSERT INTO qel_translations (lang_id, scope_id, component_id, `key`, data) VALUES
  (1, 1, 1, 'err_invalid_body', 'Nieprawidłowa treść żądania.'),
  (2, 1, 1, 'err_invalid_body', 'The request body is invalid.'),
  (1, 1, 1, 'err_invalid_credentials', 'Nieprawidłowy adres e-mail lub hasło.'),
  (2, 1, 1, 'err_invalid_credentials', 'Invalid email address or password.'),
  (1, 1, 1, 'err_not_authenticated', 'Nie jesteś zalogowany.'),
  (2, 1, 1, 'err_not_authenticated', 'You are not signed in.'),
  (1, 1, 1, 'err_user_not_found', 'Nie znaleziono użytkownika.'),
  (2, 1, 1, 'err_user_not_found', 'User not found.'),
  (1, 1, 1, 'err_user_inactive', 'To konto jest nieaktywne.'),
  (2, 1, 1, 'err_user_inactive', 'This account is inactive.'),
  (1, 1, 1, 'err_email_not_verified', 'Adres e-mail nie został jeszcze potwierdzony. Sprawdź swoją skrzynkę odbiorczą.'),
  (2, 1, 1, 'err_email_not_verified', 'Your email address has not been confirmed yet. Please check your inbox.'),
  (1, 1, 1, 'err_email_exists', 'Konto z tym adresem e-mail już istnieje.'),
  (2, 1, 1, 'err_email_exists', 'An account with this email address already exists.'),
  (1, 1, 1, 'err_invalid_token', 'Nieprawidłowy token.'),
  (2, 1, 1, 'err_invalid_token', 'The token is invalid.'),
  (1, 1, 1, 'err_token_expired', 'Token wygasł.'),
  (2, 1, 1, 'err_token_expired', 'The token has expired.'),
  (1, 1, 1, 'err_first_last_name_required', 'Imię i nazwisko są wymagane.'),
  (2, 1, 1, 'err_first_last_name_required', 'First and last name are required.'),
  (1, 1, 1, 'err_email_required', 'Adres e-mail jest wymagany.'),
  (2, 1, 1, 'err_email_required', 'An email address is required.'),
  (1, 1, 1, 'err_email_password_required', 'Adres e-mail i hasło są wymagane.'),
  (2, 1, 1, 'err_email_password_required', 'Email address and password are required.'),
  (1, 1, 1, 'err_token_required', 'Token jest wymagany.'),
  (2, 1, 1, 'err_token_required', 'A token is required.'),
  (1, 1, 1, 'err_refresh_token_required', 'Token odświeżania jest wymagany.'),
  (2, 1, 1, 'err_refresh_token_required', 'A refresh token is required.'),
  (1, 1, 1, 'err_invalid_reset_token', 'Link do resetowania hasła jest nieprawidłowy.'),
  (2, 1, 1, 'err_invalid_reset_token', 'The password reset link is invalid.'),
  (1, 1, 1, 'err_reset_token_expired', 'Link do resetowania hasła wygasł. Poproś o nowy.'),
  (2, 1, 1, 'err_reset_token_expired', 'The password reset link has expired. Please request a new one.'),
  (1, 1, 1, 'err_passwords_do_not_match', 'Hasła nie są zgodne.'),
  (2, 1, 1, 'err_passwords_do_not_match', 'The passwords do not match.'),
  (1, 1, 1, 'err_invalid_password', 'Hasło musi mieć co najmniej 10 znaków i zawierać co najmniej jedną małą literę, jedną wielką literę i jedną cyfrę.'),
  (2, 1, 1, 'err_invalid_password', 'The password must be at least 10 characters long and contain at least one lowercase letter, one uppercase letter and one digit.'),
  (1, 1, 1, 'err_token_password_required', 'Token i hasło są wymagane.'),
  (2, 1, 1, 'err_token_password_required', 'A token and a password are required.'),
  (1, 1, 1, 'err_invalid_verification_token', 'Link weryfikacyjny jest nieprawidłowy.'),
  (2, 1, 1, 'err_invalid_verification_token', 'The verification link is invalid.'),
  (1, 1, 1, 'err_verification_token_expired', 'Link weryfikacyjny wygasł.'),
  (2, 1, 1, 'err_verification_token_expired', 'The verification link has expired.'),
  (1, 1, 1, 'err_bad_attribute', 'Nieprawidłowy parametr żądania.'),
  (2, 1, 1, 'err_bad_attribute', 'A request parameter is invalid.'),
  (1, 1, 1, 'err_bad_field', 'Tego pola nie można zmienić.'),
  (2, 1, 1, 'err_bad_field', 'This field cannot be updated.'),
  (1, 1, 1, 'err_invalid_html', 'Tekst nie jest poprawnym kodem HTML.'),
  (2, 1, 1, 'err_invalid_html', 'The text is not valid HTML.'),
  (1, 1, 1, 'err_openai_response_fail', 'Usługa tłumaczenia nie odpowiedziała poprawnie. Spróbuj ponownie później.'),
  (2, 1, 1, 'err_openai_response_fail', 'The translation service did not respond properly. Please try again later.'),
  (1, 1, 1, 'err_openai_bad_output', 'Usługa tłumaczenia zwróciła odpowiedź w nieoczekiwanym formacie. Spróbuj ponownie.'),
  (2, 1, 1, 'err_openai_bad_output', 'The translation service returned an answer in an unexpected format. Please try again.'),
  (1, 1, 1, 'err_internal_server_error', 'Wystąpił wewnętrzny błąd serwera. Spróbuj ponownie później.'),
  (2, 1, 1, 'err_internal_server_error', 'An internal server error occurred. Please try again later.');

-- Account messages (component auth).
INSERT INTO qel_translations (lang_id, scope_id, component_id, `key`, data) VALUES
  (1, 1, 2, 'auth_logged_out_successfully', 'Wylogowano pomyślnie.'),
  (2, 1, 2, 'auth_logged_out_successfully', 'You have been signed out.'),
  (1, 1, 2, 'auth_registration_successful', 'Rejestracja przebiegła pomyślnie. Sprawdź skrzynkę e-mail i potwierdź swój adres.'),
  (2, 1, 2, 'auth_registration_successful', 'Registration successful. Please check your inbox and confirm your email address.'),
  (1, 1, 2, 'auth_if_account_exists', 'Jeśli konto z tym adresem istnieje, wysłaliśmy na nie link do zresetowania hasła.'),
  (2, 1, 2, 'auth_if_account_exists', 'If an account with this address exists, we have sent it a link to reset the password.'),
  (1, 1, 2, 'auth_password_reset_successfully', 'Hasło zostało zmienione. Możesz się teraz zalogować.'),
  (2, 1, 2, 'auth_password_reset_successfully', 'Your password has been changed. You can now sign in.');

-- Mail subjects and texts (component email).
INSERT INTO qel_translations (lang_id, scope_id, component_id, `key`, data) VALUES
  (1, 1, 3, 'email_verification_subject', 'Potwierdź swój adres e-mail'),
  (2, 1, 3, 'email_verification_subject', 'Confirm your email address'),
  (1, 1, 3, 'email_verification_title', 'Potwierdź swój adres e-mail'),
  (2, 1, 3, 'email_verification_title', 'Confirm your email address'),
  (1, 1, 3, 'email_greeting', 'Dzień dobry,'),
  (2, 1, 3, 'email_greeting', 'Hello,'),
  (1, 1, 3, 'email_verification_message1', 'dziękujemy za rejestrację. Aby aktywować konto, potwierdź swój adres e-mail, klikając poniższy przycisk.'),
  (2, 1, 3, 'email_verification_message1', 'thank you for registering. To activate your account, please confirm your email address by clicking the button below.'),
  (1, 1, 3, 'email_verify_button', 'Potwierdź adres e-mail'),
  (2, 1, 3, 'email_verify_button', 'Confirm email address'),
  (1, 1, 3, 'email_or_copy', 'Jeśli przycisk nie działa, skopiuj poniższy link i wklej go w przeglądarce:'),
  (2, 1, 3, 'email_or_copy', 'If the button does not work, copy the link below and paste it into your browser:'),
  (1, 1, 3, 'email_verification_note', 'Link jest ważny przez 24 godziny.'),
  (2, 1, 3, 'email_verification_note', 'The link is valid for 24 hours.'),
  (1, 1, 3, 'email_ignore', 'Jeśli to nie Ty zakładałeś konto, po prostu zignoruj tę wiadomość.'),
  (2, 1, 3, 'email_ignore', 'If you did not create an account, simply ignore this message.'),
  (1, 1, 3, 'email_footer', 'Wszelkie prawa zastrzeżone.'),
  (2, 1, 3, 'email_footer', 'All rights reserved.'),
  (1, 1, 3, 'email_password_reset_subject', 'Zresetuj swoje hasło'),
  (2, 1, 3, 'email_password_reset_subject', 'Reset your password'),
  (1, 1, 3, 'email_password_reset_title', 'Resetowanie hasła'),
  (2, 1, 3, 'email_password_reset_title', 'Password reset'),
  (1, 1, 3, 'email_password_reset_message1', 'otrzymaliśmy prośbę o zresetowanie hasła do Twojego konta. Kliknij poniższy przycisk, aby ustawić nowe hasło.'),
  (2, 1, 3, 'email_password_reset_message1', 'we received a request to reset the password of your account. Click the button below to choose a new password.'),
  (1, 1, 3, 'email_reset_button', 'Ustaw nowe hasło'),
  (2, 1, 3, 'email_reset_button', 'Choose a new password'),
  (1, 1, 3, 'email_warning_title', 'Uwaga:'),
  (2, 1, 3, 'email_warning_title', 'Please note:'),
  (1, 1, 3, 'email_password_reset_warning', 'link jest ważny przez godzinę i można go użyć tylko raz.'),
  (2, 1, 3, 'email_password_reset_warning', 'the link is valid for one hour and can be used only once.'),
  (1, 1, 3, 'email_ignore_reset', 'Jeśli to nie Ty prosiłeś o zresetowanie hasła, zignoruj tę wiadomość. Twoje hasło pozostanie bez zmian.'),
  (2, 1, 3, 'email_ignore_reset', 'If you did not ask for a password reset, ignore this message. Your password stays unchanged.'),
  (1, 1, 3, 'email_admin_notification_title', 'Nowa rejestracja użytkownika'),
  (2, 1, 3, 'email_admin_notification_title', 'New user registration');

-- Product texts (component product_description).
INSERT INTO qel_translations (lang_id, scope_id, component_id, `key`, data) VALUES
  (1, 1, 4, 'successfully_updated_fields', 'Opis produktu został zapisany.'),
  (2, 1, 4, 'successfully_updated_fields', 'The product description has been saved.');

-- Envelope messages (component be: keys without a component).
INSERT INTO qel_translations (lang_id, scope_id, component_id, `key`, data) VALUES
  (1, 1, 5, 'message_ok', 'Operacja zakończona pomyślnie.'),
  (2, 1, 5, 'message_ok', 'The operation completed successfully.'),
  (1, 1, 5, 'message_nok', 'Operacja nie powiodła się.'),
  (2, 1, 5, 'message_nok', 'The operation failed.'),
  (1, 1, 5, 'translations_loaded', 'Tłumaczenia zostały wczytane.'),
  (2, 1, 5, 'translations_loaded', 'Translations loaded.'),
  (1, 1, 5, 'translations_not_loaded', 'Nie udało się wczytać tłumaczeń.'),
  (2, 1, 5, 'translations_not_loaded', 'The translations could not be loaded.'),
  (1, 1, 5, 'langs_loaded', 'Języki i tłumaczenia zostały ponownie wczytane.'),
  (2, 1, 5, 'langs_loaded', 'Languages and translations have been reloaded.'),
  (1, 1, 5, 'langs_not_loaded', 'Nie udało się ponownie wczytać języków i tłumaczeń.'),
  (2, 1, 5, 'langs_not_loaded', 'Languages and translations could not be reloaded.');

-- Refused product texts that name their field (component error; the verb is the field's name).
INSERT INTO qel_translations (lang_id, scope_id, component_id, `key`, data) VALUES
  (1, 1, 1, 'err_field_too_long', 'Tekst w polu %s jest za długi.'),
  (2, 1, 1, 'err_field_too_long', 'The text of the field %s is too long.'),
  (1, 1, 1, 'err_field_not_plain_text', 'Pole %s nie może zawierać znaków < ani >.'),
  (2, 1, 1, 'err_field_not_plain_text', 'The field %s cannot contain the characters < or >.');

-- Roles and account administration (component error).
INSERT INTO qel_translations (lang_id, scope_id, component_id, `key`, data) VALUES
  (1, 1, 1, 'err_editor_role_required', 'Twoje konto nie ma dostępu do opisów produktów. Poproś administratora o rolę redaktora.'),
  (2, 1, 1, 'err_editor_role_required', 'Your account has no access to product texts. Ask an administrator for the editor role.'),
  (1, 1, 1, 'err_admin_role_required', 'Kontami mogą zarządzać tylko administratorzy.'),
  (2, 1, 1, 'err_admin_role_required', 'Only administrators can manage accounts.'),
  (1, 1, 1, 'err_account_not_found', 'Nie znaleziono konta.'),
  (2, 1, 1, 'err_account_not_found', 'The account was not found.'),
  (1, 1, 1, 'err_unknown_role', 'Nieznana rola. Dozwolone role to user, editor i admin.'),
  (2, 1, 1, 'err_unknown_role', 'Unknown role. The roles are user, editor and admin.'),
  (1, 1, 1, 'err_invalid_field_type', 'Pole żądania ma nieprawidłowy typ.'),
  (2, 1, 1, 'err_invalid_field_type', 'A field of the request has the wrong type.'),
  (1, 1, 1, 'err_nothing_to_change', 'Żądanie niczego nie zmienia: podaj role lub is_active.'),
  (2, 1, 1, 'err_nothing_to_change', 'The request changes nothing: give role or is_active.'),
  (1, 1, 1, 'err_last_admin', 'Nie można odebrać uprawnień, dezaktywować ani usunąć ostatniego aktywnego administratora.'),
  (2, 1, 1, 'err_last_admin', 'The last active administrator cannot be demoted, deactivated or deleted.'),
  (1, 1, 1, 'err_self_change_unconfirmed', 'Aby odebrać uprawnienia, dezaktywować lub usunąć własne konto, potwierdź to (confirm_self).'),
  (2, 1, 1, 'err_self_change_unconfirmed', 'To demote, deactivate or delete your own account, confirm it (confirm_self).');

-- The answer of the sign-in and account-flow limits (component error).
INSERT INTO qel_translations (lang_id, scope_id, component_id, `key`, data) VALUES
  (1, 1, 1, 'err_too_many_attempts', 'Zbyt wiele prób. Spróbuj ponownie później.'),
  (2, 1, 1, 'err_too_many_attempts', 'Too many attempts. Please try again later.');

-- Conditional saves and the history of product texts (component error).
INSERT INTO qel_translations (lang_id, scope_id, component_id, `key`, data) VALUES
  (1, 1, 1, 'err_precondition_failed', 'Tekst został w międzyczasie zmieniony lub usunięty. Wczytaj go ponownie.'),
  (2, 1, 1, 'err_precondition_failed', 'The text was changed or removed in the meantime. Load it again.'),
  (1, 1, 1, 'err_history_entry_not_found', 'Nie znaleziono tego wpisu historii.'),
  (2, 1, 1, 'err_history_entry_not_found', 'This history entry was not found.');

-- The front-end's texts (scope Frontend): one block per component, joined to the scope and
-- component rows by name.

INSERT IGNORE INTO qel_components (name) VALUES
  ('common'),
  ('nav'),
  ('product'),
  ('field'),
  ('markup'),
  ('translate'),
  ('settings');

CREATE TEMPORARY TABLE qel_frontend_texts (
  lang_id bigint unsigned NOT NULL,
  component varchar(255) NOT NULL,
  `key` varchar(255) NOT NULL,
  data text NOT NULL
);

-- Front-end texts, component common.
INSERT INTO qel_frontend_texts (lang_id, component, `key`, data) VALUES
  (1, 'common', 'language', 'Język'),
  (2, 'common', 'language', 'Language'),
  (1, 'common', 'loading', 'Wczytywanie…'),
  (2, 'common', 'loading', 'Loading…'),
  (1, 'common', 'working', 'Trwa praca…'),
  (2, 'common', 'working', 'Working…'),
  (1, 'common', 'retry', 'Spróbuj ponownie'),
  (2, 'common', 'retry', 'Try again'),
  (1, 'common', 'cancel', 'Anuluj'),
  (2, 'common', 'cancel', 'Cancel'),
  (1, 'common', 'close', 'Zamknij'),
  (2, 'common', 'close', 'Close'),
  (1, 'common', 'yes', 'tak'),
  (2, 'common', 'yes', 'yes'),
  (1, 'common', 'no', 'nie'),
  (2, 'common', 'no', 'no'),
  (1, 'common', 'menu', 'Menu'),
  (2, 'common', 'menu', 'Menu'),
  (1, 'common', 'main_navigation', 'Nawigacja główna'),
  (2, 'common', 'main_navigation', 'Main navigation'),
  (1, 'common', 'skip_to_content', 'Przejdź do treści'),
  (2, 'common', 'skip_to_content', 'Skip to content'),
  (1, 'common', 'request_failed', 'Nie udało się połączyć z serwerem. Sprawdź połączenie i spróbuj ponownie.'),
  (2, 'common', 'request_failed', 'The server could not be reached. Check the connection and try again.'),
  (1, 'common', 'boot_failed_title', 'Aplikacja nie wystartowała'),
  (2, 'common', 'boot_failed_title', 'The application did not start'),
  (1, 'common', 'boot_failed', 'Nie udało się pobrać ustawień z serwera.'),
  (2, 'common', 'boot_failed', 'The settings could not be fetched from the server.'),
  (1, 'common', 'not_found_title', 'Nie ma takiej strony'),
  (2, 'common', 'not_found_title', 'Page not found'),
  (1, 'common', 'not_found', 'Adres nie prowadzi do żadnej strony zaplecza.'),
  (2, 'common', 'not_found', 'This address leads to no page of the back office.'),
  (1, 'common', 'go_home', 'Strona główna'),
  (2, 'common', 'go_home', 'Home page');

-- Front-end texts, component nav.
INSERT INTO qel_frontend_texts (lang_id, component, `key`, data) VALUES
  (1, 'nav', 'products', 'Produkty'),
  (2, 'nav', 'products', 'Products'),
  (1, 'nav', 'settings', 'Ustawienia'),
  (2, 'nav', 'settings', 'Settings');

-- Front-end texts, component auth.
INSERT INTO qel_frontend_texts (lang_id, component, `key`, data) VALUES
  (1, 'auth', 'sign_in', 'Zaloguj się'),
  (2, 'auth', 'sign_in', 'Sign in'),
  (1, 'auth', 'sign_in_google', 'Zaloguj się przez Google'),
  (2, 'auth', 'sign_in_google', 'Sign in with Google'),
  (1, 'auth', 'sign_out', 'Wyloguj się'),
  (2, 'auth', 'sign_out', 'Sign out'),
  (1, 'auth', 'register', 'Załóż konto'),
  (2, 'auth', 'register', 'Create an account'),
  (1, 'auth', 'register_link', 'Nie masz konta? Załóż je'),
  (2, 'auth', 'register_link', 'No account yet? Create one'),
  (1, 'auth', 'forgot_link', 'Nie pamiętasz hasła?'),
  (2, 'auth', 'forgot_link', 'Forgot your password?'),
  (1, 'auth', 'more_actions', 'Inne możliwości'),
  (2, 'auth', 'more_actions', 'Other options'),
  (1, 'auth', 'email', 'Adres e-mail'),
  (2, 'auth', 'email', 'Email address'),
  (1, 'auth', 'password', 'Hasło'),
  (2, 'auth', 'password', 'Password'),
  (1, 'auth', 'new_password', 'Nowe hasło'),
  (2, 'auth', 'new_password', 'New password'),
  (1, 'auth', 'confirm_password', 'Powtórz hasło'),
  (2, 'auth', 'confirm_password', 'Repeat the password'),
  (1, 'auth', 'first_name', 'Imię'),
  (2, 'auth', 'first_name', 'First name'),
  (1, 'auth', 'last_name', 'Nazwisko'),
  (2, 'auth', 'last_name', 'Last name'),
  (1, 'auth', 'required', 'To pole jest wymagane.'),
  (2, 'auth', 'required', 'This field is required.'),
  (1, 'auth', 'email_invalid', 'Podaj poprawny adres e-mail.'),
  (2, 'auth', 'email_invalid', 'Enter a valid email address.'),
  (1, 'auth', 'password_rule', 'Co najmniej 10 znaków, w tym mała litera, wielka litera i cyfra.'),
  (2, 'auth', 'password_rule', 'At least 10 characters, with a lowercase letter, an uppercase letter and a digit.'),
  (1, 'auth', 'passwords_differ', 'Hasła nie są takie same.'),
  (2, 'auth', 'passwords_differ', 'The passwords do not match.'),
  (1, 'auth', 'mail_disabled', 'Wysyłka e-maili jest na tym serwerze wyłączona: wiadomość z linkiem nie dotrze. Skontaktuj się z administratorem.'),
  (2, 'auth', 'mail_disabled', 'Sending mail is switched off on this server: the message with the link will not arrive. Please contact the administrator.'),
  (1, 'auth', 'back_to_sign_in', 'Wróć do logowania'),
  (2, 'auth', 'back_to_sign_in', 'Back to sign-in'),
  (1, 'auth', 'verify_title', 'Potwierdzenie adresu e-mail'),
  (2, 'auth', 'verify_title', 'Email confirmation'),
  (1, 'auth', 'verifying', 'Potwierdzamy adres…'),
  (2, 'auth', 'verifying', 'Confirming your address…'),
  (1, 'auth', 'link_incomplete', 'Link jest niepełny. Skopiuj go z wiadomości w całości.'),
  (2, 'auth', 'link_incomplete', 'The link is incomplete. Copy the whole link from the message.'),
  (1, 'auth', 'forgot_title', 'Reset hasła'),
  (2, 'auth', 'forgot_title', 'Password reset'),
  (1, 'auth', 'forgot_intro', 'Podaj adres konta, a wyślemy na niego link do ustawienia nowego hasła.'),
  (2, 'auth', 'forgot_intro', 'Enter the address of your account and we will send it a link for choosing a new password.'),
  (1, 'auth', 'send_reset_link', 'Wyślij link'),
  (2, 'auth', 'send_reset_link', 'Send the link'),
  (1, 'auth', 'reset_title', 'Ustaw nowe hasło'),
  (2, 'auth', 'reset_title', 'Choose a new password'),
  (1, 'auth', 'set_password', 'Zapisz nowe hasło'),
  (2, 'auth', 'set_password', 'Save the new password'),
  (1, 'auth', 'request_new_link', 'Poproś o nowy link'),
  (2, 'auth', 'request_new_link', 'Ask for a new link');

-- Front-end texts, component product.
INSERT INTO qel_frontend_texts (lang_id, component, `key`, data) VALUES
  (1, 'product', 'picker_title', 'Teksty produktów'),
  (2, 'product', 'picker_title', 'Product texts'),
  (1, 'product', 'picker_intro', 'Wybierz produkt, sklep i język tekstów, które chcesz edytować.'),
  (2, 'product', 'picker_intro', 'Choose the product, the shop and the language of the texts you want to edit.'),
  (1, 'product', 'product_id', 'Numer produktu'),
  (2, 'product', 'product_id', 'Product id'),
  (1, 'product', 'shop_id', 'Numer sklepu'),
  (2, 'product', 'shop_id', 'Shop id'),
  (1, 'product', 'text_language', 'Język tekstów'),
  (2, 'product', 'text_language', 'Language of the texts'),
  (1, 'product', 'open', 'Otwórz'),
  (2, 'product', 'open', 'Open'),
  (1, 'product', 'editor_title', 'Edycja tekstów produktu'),
  (2, 'product', 'editor_title', 'Product text editor'),
  (1, 'product', 'ids', 'Produkt {product}, sklep {shop}'),
  (2, 'product', 'ids', 'Product {product}, shop {shop}'),
  (1, 'product', 'unknown_language', 'Nie ma takiego języka.'),
  (2, 'product', 'unknown_language', 'There is no such language.'),
  (1, 'product', 'no_access', 'Twoje konto nie ma dostępu do tekstów produktów. Poproś administratora o uprawnienia.'),
  (2, 'product', 'no_access', 'Your account has no access to product texts. Ask an administrator for access.'),
  (1, 'product', 'chars_counter', '{used} / {max} znaków'),
  (2, 'product', 'chars_counter', '{used} / {max} characters'),
  (1, 'product', 'bytes_counter', '{used} / {max} bajtów'),
  (2, 'product', 'bytes_counter', '{used} / {max} bytes'),
  (1, 'product', 'too_long', 'Tekst jest dłuższy, niż pozwala pole.'),
  (2, 'product', 'too_long', 'The text is longer than the field allows.'),
  (1, 'product', 'show_preview', 'Pokaż podgląd'),
  (2, 'product', 'show_preview', 'Show preview'),
  (1, 'product', 'hide_preview', 'Ukryj podgląd'),
  (2, 'product', 'hide_preview', 'Hide preview'),
  (1, 'product', 'preview_of', 'Podgląd: {field}'),
  (2, 'product', 'preview_of', 'Preview: {field}'),
  (1, 'product', 'read_only', 'Tylko do odczytu'),
  (2, 'product', 'read_only', 'Read only'),
  (1, 'product', 'unsaved', 'Niezapisane zmiany'),
  (2, 'product', 'unsaved', 'Unsaved changes'),
  (1, 'product', 'unsaved_count', 'Niezapisane zmiany w polach: {n}'),
  (2, 'product', 'unsaved_count', 'Unsaved changes in fields: {n}'),
  (1, 'product', 'fix_first', 'Popraw zaznaczone pola przed zapisem.'),
  (2, 'product', 'fix_first', 'Correct the marked fields before saving.'),
  (1, 'product', 'discard', 'Odrzuć zmiany'),
  (2, 'product', 'discard', 'Discard changes'),
  (1, 'product', 'save', 'Zapisz'),
  (2, 'product', 'save', 'Save'),
  (1, 'product', 'save_hint', 'Ctrl+S lub Cmd+S zapisuje.'),
  (2, 'product', 'save_hint', 'Ctrl+S or Cmd+S saves.'),
  (1, 'product', 'leave_confirm', 'Masz niezapisane zmiany. Opuścić stronę i je utracić?'),
  (2, 'product', 'leave_confirm', 'You have unsaved changes. Leave the page and lose them?');

-- Front-end texts, component field.
INSERT INTO qel_frontend_texts (lang_id, component, `key`, data) VALUES
  (1, 'field', 'name', 'Nazwa'),
  (2, 'field', 'name', 'Name'),
  (1, 'field', 'description', 'Opis'),
  (2, 'field', 'description', 'Description'),
  (1, 'field', 'description_short', 'Krótki opis'),
  (2, 'field', 'description_short', 'Short description'),
  (1, 'field', 'usage', 'Sposób użycia'),
  (2, 'field', 'usage', 'Usage'),
  (1, 'field', 'meta_title', 'Tytuł meta'),
  (2, 'field', 'meta_title', 'Meta title'),
  (1, 'field', 'meta_description', 'Opis meta'),
  (2, 'field', 'meta_description', 'Meta description'),
  (1, 'field', 'available_now', 'Tekst: dostępny'),
  (2, 'field', 'available_now', 'Text when in stock'),
  (1, 'field', 'available_later', 'Tekst: na zamówienie'),
  (2, 'field', 'available_later', 'Text when back-ordered'),
  (1, 'field', 'link_rewrite', 'Przyjazny adres'),
  (2, 'field', 'link_rewrite', 'Friendly URL'),
  (1, 'field', 'meta_keywords', 'Słowa kluczowe meta'),
  (2, 'field', 'meta_keywords', 'Meta keywords'),
  (1, 'field', 'delivery_in_stock', 'Dostawa, gdy dostępny'),
  (2, 'field', 'delivery_in_stock', 'Delivery when in stock'),
  (1, 'field', 'delivery_out_stock', 'Dostawa, gdy niedostępny'),
  (2, 'field', 'delivery_out_stock', 'Delivery when out of stock');

-- Front-end texts, component markup.
INSERT INTO qel_frontend_texts (lang_id, component, `key`, data) VALUES
  (1, 'markup', 'malformed', 'To nie jest poprawny XHTML: każdy znacznik trzeba zamknąć, wartości atrybutów ująć w cudzysłów, a z encji używać tylko &amp; &lt; &gt; &quot; &apos; i numerycznych.'),
  (2, 'markup', 'malformed', 'This is not well-formed XHTML: close every tag, quote attribute values, and use only the entities &amp; &lt; &gt; &quot; &apos; and numeric ones.'),
  (1, 'markup', 'no_element', 'Pole musi zawierać co najmniej jeden znacznik HTML, np. <p>…</p>.'),
  (2, 'markup', 'no_element', 'The field must hold at least one HTML element, for example <p>…</p>.'),
  (1, 'markup', 'forbidden_element', 'Znacznik <{name}> jest niedozwolony w tekstach sklepu.'),
  (2, 'markup', 'forbidden_element', 'The element <{name}> is not allowed in shop texts.'),
  (1, 'markup', 'forbidden_attribute', 'Atrybut {name} jest niedozwolony w tekstach sklepu.'),
  (2, 'markup', 'forbidden_attribute', 'The attribute {name} is not allowed in shop texts.'),
  (1, 'markup', 'unsafe_link', 'Atrybut {name} może wskazywać tylko adresy http, https, mailto, tel lub względne.'),
  (2, 'markup', 'unsafe_link', 'The attribute {name} may only point to http, https, mailto, tel or relative addresses.');

-- Front-end texts, component translate.
INSERT INTO qel_frontend_texts (lang_id, component, `key`, data) VALUES
  (1, 'translate', 'open', 'Tłumaczenie maszynowe'),
  (2, 'translate', 'open', 'Machine translation'),
  (1, 'translate', 'title', 'Tłumaczenie maszynowe'),
  (2, 'translate', 'title', 'Machine translation'),
  (1, 'translate', 'intro', 'Propozycja tłumaczenia na język: {target}. Nic nie zostanie zapisane bez Twojego zapisu.'),
  (2, 'translate', 'intro', 'A proposed translation into {target}. Nothing is saved until you save.'),
  (1, 'translate', 'source_language', 'Tłumacz z języka'),
  (2, 'translate', 'source_language', 'Translate from'),
  (1, 'translate', 'run', 'Przetłumacz'),
  (2, 'translate', 'run', 'Translate'),
  (1, 'translate', 'working', 'Model tłumaczy teksty…'),
  (2, 'translate', 'working', 'The model is translating…'),
  (1, 'translate', 'no_source', 'Nie ma innego języka do tłumaczenia.'),
  (2, 'translate', 'no_source', 'There is no other language to translate from.'),
  (1, 'translate', 'accept', 'Przyjmij'),
  (2, 'translate', 'accept', 'Accept'),
  (1, 'translate', 'accept_all', 'Przyjmij wszystkie'),
  (2, 'translate', 'accept_all', 'Accept all'),
  (1, 'translate', 'accepted', 'Przyjęte'),
  (2, 'translate', 'accepted', 'Accepted'),
  (1, 'translate', 'save_note', 'Przyjęte teksty trafiają do edytora; zapisz je przyciskiem Zapisz.'),
  (2, 'translate', 'save_note', 'Accepted texts go into the editor; save them with Save.'),
  (1, 'translate', 'col_source', 'Źródło ({lang})'),
  (2, 'translate', 'col_source', 'Source ({lang})'),
  (1, 'translate', 'col_current', 'Obecnie ({lang})'),
  (2, 'translate', 'col_current', 'Current ({lang})'),
  (1, 'translate', 'col_proposal', 'Propozycja (zmiany)'),
  (2, 'translate', 'col_proposal', 'Proposal (changes)'),
  (1, 'translate', 'col_field', 'Pole'),
  (2, 'translate', 'col_field', 'Field');

-- Front-end texts, component settings.
INSERT INTO qel_frontend_texts (lang_id, component, `key`, data) VALUES
  (1, 'settings', 'title', 'Ustawienia'),
  (2, 'settings', 'title', 'Settings'),
  (1, 'settings', 'read_only', 'Ustawienia serwera, tylko do odczytu.'),
  (2, 'settings', 'read_only', 'The server settings, read only.'),
  (1, 'settings', 'app_name', 'Nazwa aplikacji'),
  (2, 'settings', 'app_name', 'Application name'),
  (1, 'settings', 'environment', 'Środowisko'),
  (2, 'settings', 'environment', 'Environment'),
  (1, 'settings', 'base_url', 'Adres aplikacji'),
  (2, 'settings', 'base_url', 'Application address'),
  (1, 'settings', 'password_regex', 'Reguła hasła'),
  (2, 'settings', 'password_regex', 'Password rule'),
  (1, 'settings', 'server', 'Serwer'),
  (2, 'settings', 'server', 'Server'),
  (1, 'settings', 'jwt_expiration', 'Ważność tokenu dostępu'),
  (2, 'settings', 'jwt_expiration', 'Access token lifetime'),
  (1, 'settings', 'refresh_expiration', 'Ważność tokenu odświeżania'),
  (2, 'settings', 'refresh_expiration', 'Refresh token lifetime'),
  (1, 'settings', 'email_enabled', 'Wysyłka e-maili'),
  (2, 'settings', 'email_enabled', 'Sending mail'),
  (1, 'settings', 'oauth_google', 'Logowanie przez Google'),
  (2, 'settings', 'oauth_google', 'Google sign-in'),
  (1, 'settings', 'version', 'Wersja'),
  (2, 'settings', 'version', 'Version'),
  (1, 'settings', 'seconds', '{n} s'),
  (2, 'settings', 'seconds', '{n} s'),
  (1, 'settings', 'reload_translations', 'Wczytaj tłumaczenia ponownie'),
  (2, 'settings', 'reload_translations', 'Reload translations'),
  (1, 'settings', 'reloaded', 'Tłumaczenia wczytane ponownie.'),
  (2, 'settings', 'reloaded', 'Translations reloaded.');

INSERT INTO qel_translations (lang_id, scope_id, component_id, `key`, data)
SELECT t.lang_id, s.id, c.id, t.`key`, t.data
FROM qel_frontend_texts t
JOIN qel_scopes s ON s.name = 'Frontend'
JOIN qel_components c ON c.name = t.component;
DROP TEMPORARY TABLE qel_frontend_texts;

-- The demo accounts, verified and active, one per role; all three sign in with DemoPassword1.
INSERT INTO qel_customers
  (email, password, first_name, last_name, role, provider, provider_id, avatar_url, is_active,
   email_verified, email_verification_token, password_reset_token, lang, created_at, updated_at)
VALUES
  ('demo@zoreziva.localhost', '$2b$10$M..LSJszTI9lQ3pob5lAqulRvj9dLNRM6tkxDWaCNIGF9CyvpAKPy',
   'Demo', 'User', 'admin', 'local', '', '', true, true, '', '', 'pl', NOW(3), NOW(3)),
  ('editor@zoreziva.localhost', '$2b$10$M..LSJszTI9lQ3pob5lAqulRvj9dLNRM6tkxDWaCNIGF9CyvpAKPy',
   'Demo', 'Editor', 'editor', 'local', '', '', true, true, '', '', 'pl', NOW(3), NOW(3)),
  ('user@zoreziva.localhost', '$2b$10$M..LSJszTI9lQ3pob5lAqulRvj9dLNRM6tkxDWaCNIGF9CyvpAKPy',
   'Demo', 'Reader', 'user', 'local', '', '', true, true, '', '', 'pl', NOW(3), NOW(3));

-- Product texts of shop 1 in both languages (well-formed XHTML in the marked-up fields).
INSERT INTO ps_product_lang
  (id_product, id_shop, id_lang, description, description_short, link_rewrite, meta_description,
   meta_keywords, meta_title, name, available_now, available_later, delivery_in_stock,
   delivery_out_stock, `usage`)
VALUES
  (1, 1, 1,
   '<h2>Kubek ceramiczny z uchem</h2><p>Klasyczny kubek z wypalanej <strong>kamionki</strong>, szkliwiony ręcznie w naszej pracowni. Każdy egzemplarz ma niepowtarzalny odcień.</p><ul><li>Pojemność: 350 ml</li><li>Wysokość: 10 cm</li><li>Można myć w zmywarce</li></ul>',
   '<p>Ręcznie szkliwiony kubek z kamionki o pojemności 350 ml.</p>',
   'kubek-ceramiczny-z-uchem',
   'Ręcznie szkliwiony kubek ceramiczny z kamionki, 350 ml, do zmywarki i mikrofalówki.',
   'kubek, ceramika, kamionka',
   'Kubek ceramiczny z uchem 350 ml',
   'Kubek ceramiczny z uchem',
   'Dostępny od ręki',
   'Dostępny na zamówienie',
   'Wysyłka w 24 godziny',
   'Wysyłka w 7 dni',
   '<p>Przed pierwszym użyciem umyj kubek w ciepłej wodzie. Unikaj gwałtownych zmian temperatury.</p>'),
  (1, 1, 2,
   '<h2>Ceramic mug with handle</h2><p>A classic mug made of fired <strong>stoneware</strong> and glazed by hand in our workshop. Every piece has its own unique shade.</p><ul><li>Capacity: 350 ml</li><li>Height: 10 cm</li><li>Dishwasher safe</li></ul>',
   '<p>Hand-glazed stoneware mug holding 350 ml.</p>',
   'ceramic-mug-with-handle',
   'Hand-glazed stoneware mug, 350 ml, dishwasher and microwave safe.',
   'mug, ceramics, stoneware',
   'Ceramic mug with handle 350 ml',
   'Ceramic mug with handle',
   'In stock',
   'Available to order',
   'Ships within 24 hours',
   'Ships within 7 days',
   '<p>Wash the mug in warm water before first use. Avoid sudden changes of temperature.</p>'),
  (2, 1, 1,
   '<h2>Lniany obrus</h2><p>Obrus z naturalnego lnu, tkany w Polsce. Z czasem staje się coraz bardziej miękki.</p><p>Wymiary: <em>140 × 220 cm</em>.</p>',
   '<p>Obrus z naturalnego lnu, 140 × 220 cm.</p>',
   'lniany-obrus',
   'Obrus z naturalnego polskiego lnu w rozmiarze 140 × 220 cm.',
   'obrus, len, tekstylia',
   'Lniany obrus 140 × 220 cm',
   'Lniany obrus',
   'Dostępny od ręki',
   'Dostępny na zamówienie',
   'Wysyłka w 24 godziny',
   'Wysyłka w 14 dni',
   '<p>Prać w 40 °C, nie wybielać, prasować na wilgotno.</p>'),
  (2, 1, 2,
   '<h2>Linen tablecloth</h2><p>A tablecloth of natural linen, woven in Poland. It grows softer with every wash.</p><p>Size: <em>140 × 220 cm</em>.</p>',
   '<p>Natural linen tablecloth, 140 × 220 cm.</p>',
   'linen-tablecloth',
   'Tablecloth of natural Polish linen, 140 × 220 cm.',
   'tablecloth, linen, textiles',
   'Linen tablecloth 140 × 220 cm',
   'Linen tablecloth',
   'In stock',
   'Available to order',
   'Ships within 24 hours',
   'Ships within 14 days',
   '<p>Wash at 40 °C, do not bleach, iron while damp.</p>');
