-- Every table the server expects. At start-up the server makes each qel_ table that is missing
-- and adds the columns and indexes an existing one lacks, in the order of
-- src/db/migration_list.cpp (a table added here is added there too).
-- ps_product_lang belongs to the shop and is defined here only for development, tests and the demo.

SET NAMES utf8mb4;

CREATE TABLE IF NOT EXISTS qel_customers (
  id bigint unsigned NOT NULL AUTO_INCREMENT,
  email varchar(255) NOT NULL,
  password varchar(255) NULL,
  first_name varchar(100) NULL,
  last_name varchar(100) NULL,
  role varchar(20) NULL DEFAULT 'user',
  provider varchar(20) NULL DEFAULT 'local',
  provider_id varchar(255) NULL,
  avatar_url varchar(500) NULL,
  is_active boolean NULL DEFAULT true,
  email_verified boolean NULL DEFAULT false,
  email_verification_token varchar(255) NULL,
  email_verification_expires datetime(3) NULL,
  password_reset_token varchar(255) NULL,
  password_reset_expires datetime(3) NULL,
  last_password_reset_request datetime(3) NULL,
  last_login_at datetime(3) NULL,
  lang varchar(10) NULL DEFAULT 'en',
  created_at datetime(3) NULL,
  updated_at datetime(3) NULL,
  deleted_at datetime(3) NULL,
  PRIMARY KEY (id),
  UNIQUE KEY idx_qel_customers_email (email),
  KEY idx_qel_customers_deleted_at (deleted_at)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS qel_refresh_tokens (
  id bigint unsigned NOT NULL AUTO_INCREMENT,
  customer_id bigint unsigned NOT NULL,
  token_hash varchar(64) NOT NULL,
  expires_at datetime(3) NOT NULL,
  created_at datetime(3) NULL,
  last_used_at datetime(3) NULL,
  user_agent varchar(255) NOT NULL DEFAULT '',
  client_address varchar(64) NOT NULL DEFAULT '',
  signed_out_at datetime(3) NULL,
  PRIMARY KEY (id),
  KEY idx_qel_refresh_tokens_customer_id (customer_id),
  UNIQUE KEY idx_qel_refresh_tokens_token_hash (token_hash)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Every change an administrator (or the operator's -make-admin) made to an account, one row per
-- field. actor_id is NULL for the operator; actor_email is kept as it was at the time.
CREATE TABLE IF NOT EXISTS qel_customer_changes (
  id bigint unsigned NOT NULL AUTO_INCREMENT,
  customer_id bigint unsigned NOT NULL,
  actor_id bigint unsigned NULL,
  actor_email varchar(255) NOT NULL DEFAULT '',
  field varchar(32) NOT NULL,
  old_value varchar(255) NOT NULL DEFAULT '',
  new_value varchar(255) NOT NULL DEFAULT '',
  created_at datetime(3) NOT NULL,
  PRIMARY KEY (id),
  KEY idx_qel_customer_changes_customer_id (customer_id, id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;
-- The sliding windows of the sign-in and account-flow limits, shared by every instance. One row
-- per bucket (a kind of attempt and its account or client address, as a SHA-256 digest); `hits`
-- lists the Unix milliseconds of the attempts counted, `expires_at` is when the newest one
-- leaves its window (rows past it are pruned).
CREATE TABLE IF NOT EXISTS qel_attempt_windows (
  bucket char(64) NOT NULL,
  hits text NOT NULL,
  expires_at datetime(3) NOT NULL,
  PRIMARY KEY (bucket),
  KEY idx_qel_attempt_windows_expires_at (expires_at)
) ENGINE=InnoDB DEFAULT CHARSET=ascii COLLATE=ascii_bin;

-- The second factor of an account: its TOTP secret, sealed with AUTH_TOTP_KEY (AES-256-GCM,
-- base64url), off until a first code confirms it; `last_step` is the time step of the last code
-- accepted, so no code is accepted twice.
CREATE TABLE IF NOT EXISTS qel_totp (
  customer_id bigint unsigned NOT NULL,
  secret varchar(128) NOT NULL,
  enabled boolean NOT NULL DEFAULT false,
  last_step bigint NOT NULL DEFAULT -1,
  created_at datetime(3) NOT NULL,
  enabled_at datetime(3) NULL,
  PRIMARY KEY (customer_id)
) ENGINE=InnoDB DEFAULT CHARSET=ascii COLLATE=ascii_bin;
-- Recovery codes of the second factor as SHA-256 digests; a code is used once (`used_at`).
CREATE TABLE IF NOT EXISTS qel_totp_recovery_codes (
  id bigint unsigned NOT NULL AUTO_INCREMENT,
  customer_id bigint unsigned NOT NULL,
  code_hash char(64) NOT NULL,
  used_at datetime(3) NULL,
  PRIMARY KEY (id),
  KEY idx_qel_totp_recovery_codes_customer_id (customer_id)
) ENGINE=InnoDB DEFAULT CHARSET=ascii COLLATE=ascii_bin;
-- Sign-ins waiting for their second factor: the digest of the token handed out after a right
-- password, its account, the codes tried with it (counted before each is checked) and when it expires.
CREATE TABLE IF NOT EXISTS qel_mfa_tokens (
  token_hash char(64) NOT NULL,
  customer_id bigint unsigned NOT NULL,
  attempts int NOT NULL DEFAULT 0,
  expires_at datetime(3) NOT NULL,
  PRIMARY KEY (token_hash),
  KEY idx_qel_mfa_tokens_expires_at (expires_at)
) ENGINE=InnoDB DEFAULT CHARSET=ascii COLLATE=ascii_bin;

CREATE TABLE IF NOT EXISTS qel_language (
  id bigint unsigned NOT NULL AUTO_INCREMENT,
  created_at datetime(3) NOT NULL,
  updated_at datetime(3) NULL,
  deleted_at datetime(3) NULL,
  name varchar(128) NOT NULL,
  iso_code varchar(2) NOT NULL,
  lang_code varchar(5) NOT NULL,
  date_format varchar(32) NOT NULL,
  date_format_short varchar(32) NOT NULL,
  rtl boolean NOT NULL DEFAULT 0,
  is_default boolean NOT NULL DEFAULT 0 COMMENT 'there should be only one default language',
  active boolean NOT NULL DEFAULT 1,
  flag varchar(16) NOT NULL,
  PRIMARY KEY (id),
  KEY idx_language_deleted_at (deleted_at),
  -- the default-language lookup of nearly every request: its lowest id is read off the index
  KEY idx_language_default (is_default, deleted_at, id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS qel_scopes (
  id bigint unsigned NOT NULL AUTO_INCREMENT,
  name varchar(255) NOT NULL,
  PRIMARY KEY (id),
  UNIQUE KEY uk_scopes_name (name)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS qel_components (
  id bigint unsigned NOT NULL AUTO_INCREMENT,
  name varchar(255) NOT NULL,
  PRIMARY KEY (id),
  UNIQUE KEY uk_components_name (name)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS qel_translations (
  lang_id bigint unsigned NOT NULL,
  scope_id bigint unsigned NOT NULL,
  component_id bigint unsigned NOT NULL,
  `key` varchar(255) NOT NULL,
  data text NULL,
  PRIMARY KEY (lang_id, scope_id, component_id, `key`),
  KEY idx_qel_translations_scope_id (scope_id),
  KEY idx_qel_translations_component_id (component_id),
  CONSTRAINT fk_qel_translations_language FOREIGN KEY (lang_id) REFERENCES qel_language (id)
    ON UPDATE RESTRICT ON DELETE RESTRICT,
  CONSTRAINT fk_qel_translations_scope FOREIGN KEY (scope_id) REFERENCES qel_scopes (id)
    ON UPDATE RESTRICT ON DELETE RESTRICT,
  CONSTRAINT fk_qel_translations_component FOREIGN KEY (component_id) REFERENCES qel_components (id)
    ON UPDATE RESTRICT ON DELETE RESTRICT
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- The shop's product texts per product, shop and language (never created by the server).
CREATE TABLE IF NOT EXISTS ps_product_lang (
  id_product int unsigned NOT NULL,
  id_shop int unsigned NOT NULL DEFAULT 1,
  id_lang int unsigned NOT NULL,
  description text NULL,
  description_short text NULL,
  link_rewrite varchar(128) NULL,
  meta_description varchar(512) NULL,
  meta_keywords varchar(255) NULL,
  meta_title varchar(128) NULL,
  name varchar(128) NULL,
  available_now varchar(255) NULL,
  available_later varchar(255) NULL,
  delivery_in_stock varchar(255) NULL,
  delivery_out_stock varchar(255) NULL,
  `usage` text NULL,
  PRIMARY KEY (id_product, id_shop, id_lang),
  KEY id_lang (id_lang),
  KEY name (name)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Every change a save made to a product text, one row per field, written in the save's
-- transaction (created by the server at start-up when missing).
CREATE TABLE IF NOT EXISTS qel_product_history (
  id bigint unsigned NOT NULL AUTO_INCREMENT,
  id_product int unsigned NOT NULL,
  id_shop int unsigned NOT NULL,
  id_lang int unsigned NOT NULL,
  field varchar(32) NOT NULL,
  old_text mediumtext NOT NULL,
  new_text mediumtext NOT NULL,
  account_id bigint unsigned NOT NULL,
  created_at datetime(3) NOT NULL,
  job_id bigint unsigned NULL,
  draft_id bigint unsigned NULL,
  PRIMARY KEY (id),
  KEY idx_qel_product_history_row (id_product, id_shop, id_lang, id),
  KEY idx_qel_product_history_created_at (created_at)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- What each saved product text was written from: the digest of every other language's texts of
-- the product at the save (or when first seen, with no save time). A target whose recorded
-- digest of its source differs from the source's digest as stored now is out of date (created
-- by the server at start-up when missing).
CREATE TABLE IF NOT EXISTS qel_product_text_basis (
  id_product int unsigned NOT NULL,
  id_shop int unsigned NOT NULL,
  id_lang int unsigned NOT NULL,
  source_lang int unsigned NOT NULL,
  source_digest char(32) NOT NULL,
  saved_at datetime(3) NULL,
  PRIMARY KEY (id_product, id_shop, id_lang, source_lang),
  KEY idx_qel_product_text_basis_pair (id_shop, id_lang, source_lang, id_product)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- The digest of each product text's eight texts as last seen (by a save here, or by the round that
-- compares what is stored), so coverage compares stored digests instead of hashing every text.
CREATE TABLE IF NOT EXISTS qel_product_text_digest (
  id_product int unsigned NOT NULL,
  id_shop int unsigned NOT NULL,
  id_lang int unsigned NOT NULL,
  digest char(32) NOT NULL,
  PRIMARY KEY (id_shop, id_lang, id_product)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- The state of each product text per pair of languages kept (source, target), so the
-- catalogue's counts are index range counts; rewritten by every change that can move a state.
CREATE TABLE IF NOT EXISTS qel_catalogue_text_state (
  id_product int unsigned NOT NULL,
  id_shop int unsigned NOT NULL,
  source_lang int unsigned NOT NULL,
  id_lang int unsigned NOT NULL,
  state enum('missing','stale','draft','current') NOT NULL,
  PRIMARY KEY (id_product, id_shop, source_lang, id_lang),
  KEY idx_qel_catalogue_text_state_count (id_shop, source_lang, id_lang, state)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- The number of texts in each state per shop and pair of languages, kept in the transaction
-- that rewrites the states: the coverage reads four rows per language.
CREATE TABLE IF NOT EXISTS qel_catalogue_state_count (
  id_shop int unsigned NOT NULL,
  source_lang int unsigned NOT NULL,
  id_lang int unsigned NOT NULL,
  state enum('missing','stale','draft','current') NOT NULL,
  n bigint NOT NULL,
  PRIMARY KEY (id_shop, source_lang, id_lang, state)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- The pairs of languages whose states are kept: asked for by the catalogue's first look,
-- built by the background round, counted from the states once built.
CREATE TABLE IF NOT EXISTS qel_catalogue_state_pair (
  source_lang int unsigned NOT NULL,
  id_lang int unsigned NOT NULL,
  built_at datetime(3) NULL,
  PRIMARY KEY (source_lang, id_lang)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Bulk machine translations: a job per request, one item per product and target language, each
-- claimed by a worker of any instance under a lease (created by the server at start-up).
CREATE TABLE IF NOT EXISTS qel_translation_jobs (
  id bigint unsigned NOT NULL AUTO_INCREMENT,
  id_shop int unsigned NOT NULL,
  source_lang int unsigned NOT NULL,
  target_langs varchar(255) NOT NULL,
  selection varchar(16) NOT NULL,
  state varchar(16) NOT NULL,
  pause_reason varchar(16) NULL,
  created_by bigint unsigned NOT NULL,
  created_at datetime(3) NOT NULL,
  started_at datetime(3) NULL,
  finished_at datetime(3) NULL,
  estimate_tokens bigint unsigned NOT NULL DEFAULT 0,
  PRIMARY KEY (id),
  KEY idx_qel_translation_jobs_owner (created_by, id),
  KEY idx_qel_translation_jobs_state (state)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS qel_translation_job_items (
  id bigint unsigned NOT NULL AUTO_INCREMENT,
  job_id bigint unsigned NOT NULL,
  id_product int unsigned NOT NULL,
  id_shop int unsigned NOT NULL,
  target_lang int unsigned NOT NULL,
  source_digest char(32) NOT NULL,
  state varchar(16) NOT NULL,
  attempts tinyint unsigned NOT NULL DEFAULT 0,
  next_attempt_at datetime(3) NOT NULL,
  lease_owner char(32) NULL,
  lease_until datetime(3) NULL,
  error varchar(255) NULL,
  input_tokens int unsigned NOT NULL DEFAULT 0,
  output_tokens int unsigned NOT NULL DEFAULT 0,
  draft_id bigint unsigned NULL,
  finished_at datetime(3) NULL,
  PRIMARY KEY (id),
  KEY idx_qel_translation_job_items_claim (job_id, state, next_attempt_at, id),
  KEY idx_qel_translation_job_items_lease (state, lease_until),
  KEY idx_qel_translation_job_items_finished (finished_at)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Machine translations waiting for review: the proposed texts of one product and language, with
-- the digest of the source they were made from; nothing reaches ps_product_lang until a person
-- approves one through the normal save (created by the server at start-up when missing).
CREATE TABLE IF NOT EXISTS qel_translation_drafts (
  id bigint unsigned NOT NULL AUTO_INCREMENT,
  job_id bigint unsigned NULL,
  id_product int unsigned NOT NULL,
  id_shop int unsigned NOT NULL,
  id_lang int unsigned NOT NULL,
  source_lang int unsigned NOT NULL,
  source_digest char(32) NOT NULL,
  texts mediumtext NOT NULL,
  target_tag varchar(40) NULL,
  flagged tinyint(1) NOT NULL DEFAULT 0,
  state varchar(16) NOT NULL,
  created_by bigint unsigned NOT NULL,
  created_at datetime(3) NOT NULL,
  decided_by bigint unsigned NULL,
  decided_at datetime(3) NULL,
  flags mediumtext NULL,
  flag_checks varchar(255) NULL,
  PRIMARY KEY (id),
  KEY idx_qel_translation_drafts_row (id_product, id_shop, id_lang, state),
  KEY idx_qel_translation_drafts_lang (id_shop, id_lang, state, id),
  KEY idx_qel_translation_drafts_job (job_id, state, id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- The glossary of each shop and language pair. source_fold is the source case-folded, compared
-- byte for byte: the terms a new one could duplicate are found (and locked) through it.
CREATE TABLE IF NOT EXISTS qel_glossary_terms (
  id bigint unsigned NOT NULL AUTO_INCREMENT,
  id_shop int unsigned NOT NULL,
  source_lang int unsigned NOT NULL,
  target_lang int unsigned NOT NULL,
  source varchar(200) NOT NULL,
  source_fold varchar(200) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL,
  target varchar(200) NOT NULL,
  kind varchar(16) NOT NULL,
  case_sensitive tinyint(1) NOT NULL DEFAULT 1,
  note varchar(500) NOT NULL DEFAULT '',
  updated_at datetime(3) NOT NULL,
  updated_by bigint unsigned NOT NULL,
  PRIMARY KEY (id),
  KEY idx_qel_glossary_terms_source (id_shop, source_lang, target_lang, source_fold)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Every change to a glossary term, the term before and after as JSON; kept after it is deleted.
CREATE TABLE IF NOT EXISTS qel_glossary_history (
  id bigint unsigned NOT NULL AUTO_INCREMENT,
  term_id bigint unsigned NOT NULL,
  action varchar(16) NOT NULL,
  changed_by bigint unsigned NOT NULL,
  changed_at datetime(3) NOT NULL,
  before_term text NULL,
  after_term text NULL,
  PRIMARY KEY (id),
  KEY idx_qel_glossary_history_term (term_id, id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- The style of each language's translations: formality (formal, informal or NULL) and a note.
CREATE TABLE IF NOT EXISTS qel_language_styles (
  lang_id bigint unsigned NOT NULL,
  formality varchar(16) NULL,
  note varchar(500) NOT NULL DEFAULT '',
  updated_at datetime(3) NOT NULL,
  updated_by bigint unsigned NOT NULL,
  PRIMARY KEY (lang_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- The number of translation reloads made by any instance; each instance checks it every second
-- and loads its translations again when it moved (created by the server at start-up when missing).
CREATE TABLE IF NOT EXISTS qel_translation_version (
  id tinyint unsigned NOT NULL,
  version bigint unsigned NOT NULL,
  PRIMARY KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;
