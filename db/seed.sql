-- Demo and development data: the two languages, every text the server translates, a demo
-- account and a few product texts. Stored texts go through a printf-style formatter, so a
-- literal percent sign is written %%.
--
-- Demo account: demo@zoreziva.localhost / DemoPassword1 (bcrypt, cost 10).

SET NAMES utf8mb4;

INSERT INTO qel_language
  (id, created_at, updated_at, deleted_at, name, iso_code, lang_code, date_format,
   date_format_short, rtl, is_default, active, flag)
VALUES
  (1, NOW(3), NULL, NULL, 'Polski', 'pl', 'pl-PL', 'd.m.Y H:i:s', 'd.m.Y', 0, 1, 1, 'pl'),
  (2, NOW(3), NULL, NULL, 'English', 'en', 'en-GB', 'd/m/Y H:i:s', 'd/m/Y', 0, 0, 1, 'gb');

INSERT INTO qel_scopes (id, name) VALUES (1, 'Backend');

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

-- Conditional saves and the history of product texts (component error).
INSERT INTO qel_translations (lang_id, scope_id, component_id, `key`, data) VALUES
  (1, 1, 1, 'err_precondition_failed', 'Tekst został w międzyczasie zmieniony lub usunięty. Wczytaj go ponownie.'),
  (2, 1, 1, 'err_precondition_failed', 'The text was changed or removed in the meantime. Load it again.'),
  (1, 1, 1, 'err_history_entry_not_found', 'Nie znaleziono tego wpisu historii.'),
  (2, 1, 1, 'err_history_entry_not_found', 'This history entry was not found.');

-- The demo account: verified and active.
INSERT INTO qel_customers
  (email, password, first_name, last_name, role, provider, provider_id, avatar_url, is_active,
   email_verified, email_verification_token, password_reset_token, lang, created_at, updated_at)
VALUES
  ('demo@zoreziva.localhost', '$2b$10$M..LSJszTI9lQ3pob5lAqulRvj9dLNRM6tkxDWaCNIGF9CyvpAKPy',
   'Demo', 'User', 'user', 'local', '', '', true, true, '', '', 'pl', NOW(3), NOW(3));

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
