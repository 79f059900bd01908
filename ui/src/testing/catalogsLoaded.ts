// The tests read the texts of every language at once: each catalog is loaded before they run,
// as a page loads the catalog of its language before showing it.
import { CATALOG_LANGUAGES, loadCatalog } from "../i18n/catalogs";

await Promise.all(CATALOG_LANGUAGES.map(loadCatalog));
