// Every configuration key, its field and its default: the single source of the key table.
#include "config/env_fields.hpp"

namespace qel::config {

// The pointer only selects the overload by its type and is never read. loadStruct walks the
// returned list in order, so the order here decides which of several bad values is reported. The
// list is static because callers receive a reference to it.
const FieldList<DatabaseConfig>& envFields(const DatabaseConfig*) {
  // An annotation that starts with a comma names no key, so the member's own name is looked up:
  // MaxOpenConns is read from a variable called MaxOpenConns and becomes 100 when that is unset.
  // DB_PORT has no default, so an unset one leaves Port at 0. The time-out defaults repeat the
  // initial values in config.hpp, and the ones here win once the section is loaded.
  static const FieldList<DatabaseConfig> kFields{
      QEL_ENV_FIELD(DatabaseConfig, Host, "DB_HOST,localhost"),
      QEL_ENV_FIELD(DatabaseConfig, Port, "DB_PORT"),
      QEL_ENV_FIELD(DatabaseConfig, User, "DB_USER"),
      QEL_ENV_FIELD(DatabaseConfig, Password, "DB_PASSWORD"),
      QEL_ENV_FIELD(DatabaseConfig, Name, "DB_NAME"),
      QEL_ENV_FIELD(DatabaseConfig, SSLMode, ",disable"),
      QEL_ENV_FIELD(DatabaseConfig, MaxIdleConns, ",10"),
      QEL_ENV_FIELD(DatabaseConfig, MaxOpenConns, ",100"),
      QEL_ENV_FIELD(DatabaseConfig, ConnMaxLifetime, ",1h"),
      QEL_ENV_FIELD(DatabaseConfig, ConnectTimeout, "DB_CONNECT_TIMEOUT,5s"),
      QEL_ENV_FIELD(DatabaseConfig, ReadTimeout, "DB_READ_TIMEOUT,30s"),
      QEL_ENV_FIELD(DatabaseConfig, WriteTimeout, "DB_WRITE_TIMEOUT,30s"),
      QEL_ENV_FIELD(DatabaseConfig, PoolWaitTimeout, "DB_POOL_WAIT_TIMEOUT,10s"),
  };
  return kFields;
}

const FieldList<ServerConfig>& envFields(const ServerConfig*) {
  // Sizes are plain byte counts: 268435456 is 256 MiB, and the per-client 0 then stands for a
  // sixteenth of it, 16777216 bytes or 16 MiB. LogRepeatWindow is a Duration and takes a unit, as
  // in 1s, while LogRepeatLimit is a bare count.
  static const FieldList<ServerConfig> kFields{
      QEL_ENV_FIELD(ServerConfig, Port, "SERVER_PORT,3000"),
      QEL_ENV_FIELD(ServerConfig, Host, "SERVER_HOST,0.0.0.0"),
      QEL_ENV_FIELD(ServerConfig, MaxConnections, "SERVER_MAX_CONNECTIONS,10000"),
      QEL_ENV_FIELD(ServerConfig, MaxConnectionsPerClient, "SERVER_MAX_CONNECTIONS_PER_CLIENT,256"),
      QEL_ENV_FIELD(ServerConfig, BodyBudget, "SERVER_BODY_BUDGET,268435456"),
      QEL_ENV_FIELD(ServerConfig, BodyBudgetPerClient, "SERVER_BODY_BUDGET_PER_CLIENT,0"),
      QEL_ENV_FIELD(ServerConfig, MinBodyRate, "SERVER_MIN_BODY_RATE,8192"),
      QEL_ENV_FIELD(ServerConfig, Compression, "SERVER_COMPRESSION,true"),
      QEL_ENV_FIELD(ServerConfig, MetricsHost, "METRICS_HOST,127.0.0.1"),
      QEL_ENV_FIELD(ServerConfig, MetricsPort, "METRICS_PORT,0"),
      QEL_ENV_FIELD(ServerConfig, LogFormat, "LOG_FORMAT,text"),
      QEL_ENV_FIELD(ServerConfig, InstanceID, "INSTANCE_ID"),
      QEL_ENV_FIELD(ServerConfig, LogRepeatWindow, "LOG_REPEAT_WINDOW,1s"),
      QEL_ENV_FIELD(ServerConfig, LogRepeatLimit, "LOG_REPEAT_LIMIT,20"),
  };
  return kFields;
}

const FieldList<AuthConfig>& envFields(const AuthConfig*) {
  // An unset key without a default is no error to loadStruct: the texts stay empty and both
  // expirations stay 0. The expirations are integers in seconds, so a quarter of an hour is
  // written 900, not 15m as for a Duration.
  static const FieldList<AuthConfig> kFields{
      QEL_ENV_FIELD(AuthConfig, JWTSecret, "AUTH_JWT_SECRET"),
      QEL_ENV_FIELD(AuthConfig, JWTExpiration, "AUTH_JWT_EXPIRATION"),
      QEL_ENV_FIELD(AuthConfig, RefreshExpiration, "AUTH_REFRESH_EXPIRATION"),
      QEL_ENV_FIELD(AuthConfig, TOTPKey, "AUTH_TOTP_KEY"),
      QEL_ENV_FIELD(AuthConfig, RequireTOTPFor, "AUTH_REQUIRE_TOTP_FOR,none"),
  };
  return kFields;
}

const FieldList<GoogleOAuthConfig>& envFields(const GoogleOAuthConfig*) {
  // The client's ID, secret and redirect address have no default and stay empty when unset. The
  // three endpoints default to Google's own and can each be replaced by a variable.
  static const FieldList<GoogleOAuthConfig> kFields{
      QEL_ENV_FIELD(GoogleOAuthConfig, ClientID, "OAUTH_GOOGLE_CLIENT_ID"),
      QEL_ENV_FIELD(GoogleOAuthConfig, ClientSecret, "OAUTH_GOOGLE_CLIENT_SECRET"),
      QEL_ENV_FIELD(GoogleOAuthConfig, RedirectURL, "OAUTH_GOOGLE_REDIRECT_URL"),
      QEL_ENV_FIELD(GoogleOAuthConfig, Scopes, ""),
      QEL_ENV_FIELD(GoogleOAuthConfig, AuthURL,
                    "OAUTH_GOOGLE_AUTH_URL,https://accounts.google.com/o/oauth2/auth"),
      QEL_ENV_FIELD(GoogleOAuthConfig, TokenURL,
                    "OAUTH_GOOGLE_TOKEN_URL,https://oauth2.googleapis.com/token"),
      QEL_ENV_FIELD(GoogleOAuthConfig, UserInfoURL,
                    "OAUTH_GOOGLE_USERINFO_URL,https://www.googleapis.com/oauth2/v2/userinfo"),
  };
  return kFields;
}

const FieldList<OAuthConfig>& envFields(const OAuthConfig*) {
  // Google is itself a section with an envFields overload, so EnvField sets `nested` and
  // loadStruct descends into it without parsing this annotation. An error inside it ends this
  // section too.
  static const FieldList<OAuthConfig> kFields{QEL_ENV_FIELD(OAuthConfig, Google, "")};
  return kFields;
}

const FieldList<AppConfig>& envFields(const AppConfig*) {
  // Defaults apply only to unset variables: APP_BASE_URL set to nothing passes an empty text on
  // instead of the local address.
  static const FieldList<AppConfig> kFields{
      QEL_ENV_FIELD(AppConfig, Name, "APP_NAME,Zoreziva"),
      QEL_ENV_FIELD(AppConfig, Version, "APP_VERSION,1.0.0"),
      QEL_ENV_FIELD(AppConfig, Environment, "APP_ENVIRONMENT,development"),
      QEL_ENV_FIELD(AppConfig, BaseURL, "APP_BASE_URL,http://localhost:5173"),
  };
  return kFields;
}

const FieldList<EmailConfig>& envFields(const EmailConfig*) {
  // Mail stays off until EMAIL_ENABLED is set, although host, port and sender have defaults. The
  // user, password and CA file simply stay empty when unset.
  static const FieldList<EmailConfig> kFields{
      QEL_ENV_FIELD(EmailConfig, SMTPHost, "EMAIL_SMTP_HOST,localhost"),
      QEL_ENV_FIELD(EmailConfig, SMTPPort, "EMAIL_SMTP_PORT,587"),
      QEL_ENV_FIELD(EmailConfig, SMTPUser, "EMAIL_SMTP_USER"),
      QEL_ENV_FIELD(EmailConfig, SMTPPassword, "EMAIL_SMTP_PASSWORD"),
      QEL_ENV_FIELD(EmailConfig, FromEmail, "EMAIL_FROM,no-reply@localhost"),
      QEL_ENV_FIELD(EmailConfig, FromName, "EMAIL_FROM_NAME,Zoreziva"),
      QEL_ENV_FIELD(EmailConfig, AdminEmail, "EMAIL_ADMIN,admin@localhost"),
      QEL_ENV_FIELD(EmailConfig, SMTPCAFile, "EMAIL_SMTP_CA_FILE"),
      QEL_ENV_FIELD(EmailConfig, Enabled, "EMAIL_ENABLED,false"),
  };
  return kFields;
}

const FieldList<I18n>& envFields(const I18n*) {
  // The member's type picks the setValue overload for lists of texts, which receives the whole
  // default "en,pl" as one text.
  static const FieldList<I18n> kFields{QEL_ENV_FIELD(I18n, Langs, "I18N_LANGS,en,pl")};
  return kFields;
}

// This overload is what makes PdfPrinter an EnvRecord; without it loadEnv would refuse a pointer
// to one, even though the record has a single field.
const FieldList<PdfPrinter>& envFields(const PdfPrinter*) {
  static const FieldList<PdfPrinter> kFields{
      QEL_ENV_FIELD(PdfPrinter, ServerUrl, "PDF_SERVER_URL,http://localhost:3001")};
  return kFields;
}

const FieldList<ThrottleConfig>& envFields(const ThrottleConfig*) {
  // Three limits share AccountFlowWindow, so changing its 1h also changes what 10 registrations,
  // 10 password requests and 30 completions are measured against. The sign-in limits use
  // LoginWindow, except LoginAccountCap, which has its own window. To switch a limit off, set it
  // to 0; removing the variable brings the default back.
  static const FieldList<ThrottleConfig> kFields{
      QEL_ENV_FIELD(ThrottleConfig, LoginAccountLimit, "THROTTLE_LOGIN_ACCOUNT_LIMIT,10"),
      QEL_ENV_FIELD(ThrottleConfig, LoginAddressLimit, "THROTTLE_LOGIN_ADDRESS_LIMIT,100"),
      QEL_ENV_FIELD(ThrottleConfig, LoginWindow, "THROTTLE_LOGIN_WINDOW,15m"),
      QEL_ENV_FIELD(ThrottleConfig, LoginAccountCap, "THROTTLE_LOGIN_ACCOUNT_CAP,100"),
      QEL_ENV_FIELD(ThrottleConfig, LoginAccountCapWindow, "THROTTLE_LOGIN_ACCOUNT_CAP_WINDOW,1h"),
      QEL_ENV_FIELD(ThrottleConfig, RegisterLimit, "THROTTLE_REGISTER_LIMIT,10"),
      QEL_ENV_FIELD(ThrottleConfig, ForgotPasswordLimit, "THROTTLE_FORGOT_PASSWORD_LIMIT,10"),
      QEL_ENV_FIELD(ThrottleConfig, CompleteRegistrationLimit,
                    "THROTTLE_COMPLETE_REGISTRATION_LIMIT,30"),
      QEL_ENV_FIELD(ThrottleConfig, AccountFlowWindow, "THROTTLE_ACCOUNT_FLOW_WINDOW,1h"),
      QEL_ENV_FIELD(ThrottleConfig, TrustedProxies, "THROTTLE_TRUSTED_PROXIES"),
  };
  return kFields;
}

const FieldList<LanesConfig>& envFields(const LanesConfig*) {
  // A lane holds its threads plus its queue: by default 32 outgoing calls run and 256 wait, so the
  // 289th at once is turned away. Mail holds 4 and 256, or 260. TranslationsPerAccount is a limit
  // per account rather than a lane size, and its key has no LANE_ prefix.
  static const FieldList<LanesConfig> kFields{
      QEL_ENV_FIELD(LanesConfig, BcryptThreads, "LANE_BCRYPT_THREADS,0"),
      QEL_ENV_FIELD(LanesConfig, BcryptQueue, "LANE_BCRYPT_QUEUE,512"),
      QEL_ENV_FIELD(LanesConfig, MailThreads, "LANE_MAIL_THREADS,4"),
      QEL_ENV_FIELD(LanesConfig, MailQueue, "LANE_MAIL_QUEUE,256"),
      QEL_ENV_FIELD(LanesConfig, OutgoingThreads, "LANE_OUTGOING_THREADS,32"),
      QEL_ENV_FIELD(LanesConfig, OutgoingQueue, "LANE_OUTGOING_QUEUE,256"),
      QEL_ENV_FIELD(LanesConfig, TranslationsPerAccount, "TRANSLATE_PER_ACCOUNT_LIMIT,4"),
  };
  return kFields;
}

}  // namespace qel::config
